#pragma once
// A race detector sees std::mutex and std::atomic but not Qt's own locking, through which a
// posted event or a thread pool's task travels from one thread to another. The sender calls
// HandOverRelease(key) just before it hands the object over, the receiver HandOverAcquire(key)
// before it touches it, so what was made before the hand-over is known to come before its use
// and its deletion. Both do nothing outside a ThreadSanitizer build.

#if defined(__SANITIZE_THREAD__)
#define VELLUMO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELLUMO_TSAN 1
#endif
#endif

namespace vellumo {

#ifdef VELLUMO_TSAN
extern "C" void __tsan_acquire(void* AAddress);
extern "C" void __tsan_release(void* AAddress);
inline void HandOverRelease(void* AKey) { __tsan_release(AKey); }
inline void HandOverAcquire(void* AKey) { __tsan_acquire(AKey); }
#else
inline void HandOverRelease(void*) {}
inline void HandOverAcquire(void*) {}
#endif

}  // namespace vellumo
