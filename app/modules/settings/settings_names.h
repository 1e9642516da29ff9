#pragma once
// The names the settings surfaces' sources use unqualified: the futures helpers and the
// theme. Included by those sources only, never by a header.

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::settings {

namespace futures = vorlenta::futures;
using widgets::AppTextStyle;
using widgets::AppTheme;
using widgets::themeOf;

}  // namespace app::settings
