// Clang's thread-safety attributes, for the locks whose rules the compiler can
// check (-Wthread-safety: the LARKPIN_THREAD_SAFETY build of scripts/test).
// Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define LARKPIN_TSA(x) __attribute__((x))
#else
#define LARKPIN_TSA(x)
#endif

// A type whose objects are a capability (a lock, an ownership).
#define CAPABILITY(name) LARKPIN_TSA(capability(name))
// A type whose objects hold a capability for their lifetime.
#define SCOPED_CAPABILITY LARKPIN_TSA(scoped_lockable)
// Data that may be touched only while the capability is held.
#define GUARDED_BY(c) LARKPIN_TSA(guarded_by(c))
#define PT_GUARDED_BY(c) LARKPIN_TSA(pt_guarded_by(c))
// A function that takes, gives back or needs the capability.
#define ACQUIRE(...) LARKPIN_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) LARKPIN_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) LARKPIN_TSA(try_acquire_capability(__VA_ARGS__))
#define REQUIRES(...) LARKPIN_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) LARKPIN_TSA(locks_excluded(__VA_ARGS__))
// A function the analysis cannot follow; its comment says why it is safe.
#define NO_THREAD_SAFETY_ANALYSIS LARKPIN_TSA(no_thread_safety_analysis)
