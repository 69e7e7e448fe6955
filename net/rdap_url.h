#pragma once
// The parts of an RDAP URL that the check compares.

#include <string>

// "scheme://host:port" of `url`, the port always given, the rest in lower case; empty when
// `url` is no URL with a host. `pHasExtras` (may be null): it has a user part, query or
// fragment.
std::string RdapOriginOf(const std::string& url, bool* pHasExtras = nullptr);

// True when `url` lies under the base `baseUrl`: the same scheme, host and port (letter case
// and a default port aside) and a path that begins with the base's path.
bool IsUnderRdapBase(const std::string& url, const std::string& baseUrl);

// True for a base URL that a bootstrap file may give: https, a host name with a dot (no IP
// literal, no localhost), no user part, query or fragment.
bool IsPublicRdapBase(const std::string& url);

// The origin of `url` as an RDAP base: an https URL (http too when `bExplicit`) with a host,
// no user part, query or fragment, ending in '/'. Empty when `url` is no such base.
std::string RdapBaseOrigin(const std::string& url, bool bExplicit);
