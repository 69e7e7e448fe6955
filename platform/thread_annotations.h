#pragma once
// Clang's thread-safety annotations: which lock guards a member, which locks a function needs
// or takes. Checked by clang with -Wthread-safety; empty for every other compiler.

#if defined(__clang__)
#define LIRABO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LIRABO_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define CAPABILITY(x) LIRABO_THREAD_ANNOTATION(capability(x))
// A class whose objects hold a lock for their own lifetime.
#define SCOPED_CAPABILITY LIRABO_THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the lock held.
#define GUARDED_BY(x) LIRABO_THREAD_ANNOTATION(guarded_by(x))
// What the pointer points to is read and written only with the lock held.
#define PT_GUARDED_BY(x) LIRABO_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller holds the lock (and still does on return).
#define REQUIRES(...) LIRABO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock: the function takes it.
#define EXCLUDES(...) LIRABO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the lock and returns with it held.
#define ACQUIRE(...) LIRABO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function gives back a lock the caller held.
#define RELEASE(...) LIRABO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the lock when it returns `x` (true or false), and only then.
#define TRY_ACQUIRE(...) LIRABO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to the lock named (for an accessor of a lock).
#define RETURN_CAPABILITY(x) LIRABO_THREAD_ANNOTATION(lock_returned(x))
// Lock order: this lock is taken before (or after) the locks named, never the other way round
// while one is held. Checked by clang with -Wthread-safety-beta.
#define ACQUIRED_BEFORE(...) LIRABO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) LIRABO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The function tells the checker the lock is held (it cannot see it otherwise).
#define ASSERT_CAPABILITY(x) LIRABO_THREAD_ANNOTATION(assert_capability(x))
// The function is left unchecked: say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS LIRABO_THREAD_ANNOTATION(no_thread_safety_analysis)
