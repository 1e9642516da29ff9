#pragma once
// The names the account screens' sources use unqualified: the futures helpers, the form
// kit and the theme. Included by those sources only, never by a header.

#include "app/modules/account/form/form_widgets.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::account_screens {

namespace futures = vorlenta::futures;
using namespace app::account_form;
using widgets::AppTextStyle;
using widgets::AppTheme;
using widgets::themeOf;

}  // namespace app::account_screens
