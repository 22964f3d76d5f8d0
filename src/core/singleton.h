#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

// The accessor of a process-wide object: made at the first call, under the accessor's own mutex
// with a second check, and destroyed only by an explicit destroy(). Use it as a function-local
// static:
//     static LazySingleton<Network> single;
//     return single.get([] { return new Network(); });
template<typename T> class LazySingleton final
{
public:
    LazySingleton() = default;
    Q_DISABLE_COPY_MOVE(LazySingleton)

    template<typename Make> T* get(Make make)
    {
        if (T* existing = object.load(std::memory_order_acquire)) {
            return existing;
        }
        QMutexLocker lock(&mutex);
        if (!object.load(std::memory_order_relaxed)) {
            object.store(make(), std::memory_order_release);
        }
        return object.load(std::memory_order_relaxed);
    }

    // Deletes the object; the next get() makes a new one.
    void destroy()
    {
        QMutexLocker lock(&mutex);
        delete object.exchange(nullptr, std::memory_order_acq_rel);
    }

private:
    std::atomic<T*> object{nullptr};
    QMutex mutex;
};
