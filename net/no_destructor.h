#pragma once
// A process-wide object that is never destroyed: workers that outlive main (detached, stopped
// but still leaving a blocking call) may use it during the static destructors.

#include <new>
#include <utility>

template <typename T>
class CNoDestructor {
 public:
  template <typename... Args>
  explicit CNoDestructor(Args&&... args) {
    new (m_storage) T(std::forward<Args>(args)...);
  }
  CNoDestructor(const CNoDestructor&) = delete;
  CNoDestructor& operator=(const CNoDestructor&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};
