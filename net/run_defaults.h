#pragma once
// The defaults of a run, written once: the dialog, lirabo-cli and its help text take them from
// here, and a test holds the help text, both manual pages and the dialog's note under its
// thread-limit box ("默认为20") to them.

// Workers at once until a limit is confirmed (one more than the limit may run while a worker
// ends).
inline constexpr int kDefaultWorkerLimit = 20;
// DNS queries a second to each DNS server at most.
inline constexpr int kDefaultDnsRate = 1000;
// A run that has had no answer to any of its queries for this many seconds ends; 0: never.
inline constexpr int kDefaultGiveUpAfterSeconds = 120;
// A run that has found nothing to talk to for this many seconds ends sooner (every attempt
// refused, unresolved, unroutable or timed out connecting, and nothing answered).
inline constexpr int kNothingToTalkToSeconds = 15;
// Milliseconds a WHOIS reply may take, its connection included.
inline constexpr int kDefaultWhoisTimeoutMs = 10000;
// Milliseconds without a DNS reply before the query goes to the zone's next server.
inline constexpr int kDefaultDnsTimeoutMs = 500;
