#pragma once
// The login state's logout hook: what the app does once a logout (the user's or a
// forced one) has cleared the stored login. The main engine's start-up sets it (the
// account's database closed with an empty one in its place, the media key
// cleared); the logout paths run it after clearing the tokens. Main engine only.

#include <functional>

namespace app::api {

using LogoutHook = std::function<void()>;

// Replaces the hook; an empty function removes it.
void setLogoutHook(LogoutHook hook);
// Runs the hook when one is set; an exception it throws is logged and swallowed.
void runLogoutHook();

}  // namespace app::api
