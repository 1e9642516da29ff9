#pragma once
// What a test run may change about the servers the app and the updater talk to. Test
// runs point the programs at a server on this computer (an API address in the
// environment, an extra CA for its certificate); an installed program must not be
// weakened by the same switches. The rules, shared by the app and the updater:
// - the API address may be https to any host, plain http only to a loopback host;
// - an extra CA is trusted only while the API address is a loopback one.
// "Loopback" is a literal: "localhost", an IPv4 address of 127.0.0.0/8 written as four
// decimal parts, or ::1. No name is looked up.

#include <QString>

namespace vorlenta::net {

// True when `url` (an absolute address) names this computer as above.
bool isLoopbackAddress(const QString& url);

// True when `url` may serve as the API address.
bool isAllowedApiAddress(const QString& url);

// True when a test CA may be trusted next to the system's while the API is at `apiUrl`.
inline bool allowsTestCertificates(const QString& apiUrl) { return isLoopbackAddress(apiUrl); }

}  // namespace vorlenta::net
