// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_task.h: reference counting of the adapter objects and the host tasks that call their members
#ifndef ZORVAN_PLUGIN_GMP_TASK_H
#define ZORVAN_PLUGIN_GMP_TASK_H

#include <stdint.h>

#include <atomic>
#include <tuple>
#include <utility>

#include "plugin/gmp-api/gmp_platform.h"
#include "plugin/gmp-api/gmp_video_frame.h"

/// An object shared by the host's main thread and the adapter's worker. The count starts at 0 and is
/// atomic, so references may be added and dropped on any thread; the last drop deletes the object.
class RefCounted {
 public:
  void AddRef() { m_iRefCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  std::atomic<int32_t> m_iRefCount{0};
};

/// Holds one counted reference.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  explicit RefPtr(T* pObject) { Assign(pObject); }
  RefPtr(const RefPtr& kOther) { Assign(kOther.m_pObject); }
  RefPtr& operator=(const RefPtr& kOther) {
    Assign(kOther.m_pObject);
    return *this;
  }
  ~RefPtr() { Assign(nullptr); }
  /// Adds a reference to the new object first, so assigning an object to itself keeps it alive.
  void Assign(T* pObject) {
    if (pObject) pObject->AddRef();
    T* pOld = m_pObject;
    m_pObject = pObject;
    if (pOld) pOld->Release();
  }
  T* Get() const { return m_pObject; }

 private:
  T* m_pObject = nullptr;
};

/// Common base of the adapter's tasks: Destroy deletes the task.
class gmp_args_base : public GMPTask {
 public:
  void Destroy() override { delete this; }
};

/// Calls a member function of an object with arguments stored by value; a reference parameter of the
/// member refers to the stored copy.
template <class C, class M, class... Args>
class gmp_args_m : public gmp_args_base {
 public:
  gmp_args_m(C* pObject, M pfnMember, Args... args) : m_pObject(pObject), m_pfnMember(pfnMember), m_tArgs(args...) {}
  void Run() override {
    try {  // the host calls Run: nothing may escape into it
      std::apply([this](auto&... args) { (m_pObject->*m_pfnMember)(args...); }, m_tArgs);
    } catch (...) {
    }
  }

 private:
  C* m_pObject;
  M m_pfnMember;
  std::tuple<Args...> m_tArgs;
};

template <class C, class M>
using gmp_args_m_0 = gmp_args_m<C, M>;
template <class C, class M, class A0>
using gmp_args_m_1 = gmp_args_m<C, M, A0>;
template <class C, class M, class A0, class A1>
using gmp_args_m_2 = gmp_args_m<C, M, A0, A1>;
template <class C, class M, class A0, class A1, class A2>
using gmp_args_m_3 = gmp_args_m<C, M, A0, A1, A2>;
template <class C, class M, class A0, class A1, class A2, class A3>
using gmp_args_m_4 = gmp_args_m<C, M, A0, A1, A2, A3>;
template <class C, class M, class A0, class A1, class A2, class A3, class A4>
using gmp_args_m_5 = gmp_args_m<C, M, A0, A1, A2, A3, A4>;

/// Builds a member-call task; the argument types are those of the call.
template <class C, class M, class... Args>
gmp_args_base* WrapTask(C* pObject, M pfnMember, Args... args) {
  return new gmp_args_m<C, M, Args...>(pObject, pfnMember, args...);
}

/// A worker task that keeps its adapter object alive while it waits in the worker's queue. It may
/// carry the host frame of the request, which is released if the task is discarded without running.
class RefCountTaskWrapper : public GMPTask {
 public:
  RefCountTaskWrapper(GMPTask* pTask, RefCounted* pObject, GMPVideoFrame* pFrame)
      : m_pTask(pTask), m_pObject(pObject), m_pFrame(pFrame) {}
  void Run() override {
    m_bRan = true;
    m_pTask->Run();
  }
  void Destroy() override;
  /// Destroys a task that never ran (the host dropped it), releasing its frame (main thread only).
  void Discard();

 private:
  ~RefCountTaskWrapper() override = default;
  GMPTask* m_pTask;
  RefPtr<RefCounted> m_pObject;
  GMPVideoFrame* m_pFrame;
  bool m_bRan = false;
  friend class CGmpWorker;
  RefCountTaskWrapper* m_pPrev = nullptr;  // the worker's list of tasks handed to the host
  RefCountTaskWrapper* m_pNext = nullptr;
  class CGmpWorker* m_pOwner = nullptr;
};

#endif
