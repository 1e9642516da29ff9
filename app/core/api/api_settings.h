#pragma once
// Where the API server is. The build sets the address (CMake cache variable
// VORLENTA_API_BASE_URL); the environment variable VRLNT_API_BASE_URL overrides it for a
// run, e.g. against a local test server: an https address, or plain http to this
// computer (common/test_addresses.h); any other override is ignored. Trailing slashes
// are dropped.

#include <QString>

namespace app::api {

QString defaultApiBaseUrl();

// The address without trailing slashes (what the client appends paths to).
QString normalizedBaseUrl(QString url);

}  // namespace app::api
