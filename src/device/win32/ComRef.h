#pragma once

#include <unknwn.h>

#include <utility>

namespace camflash::win32 {

// Holds one reference to a COM interface and gives it up when it goes.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference the caller already holds (an out parameter's result).
    explicit ComRef(T* adopted) : p_(adopted) {}
    ~ComRef() { reset(); }
    ComRef(const ComRef& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComRef& operator=(const ComRef& other) {
        ComRef copy(other);
        std::swap(p_, copy.p_);
        return *this;
    }
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out parameter: releases what is held first.
    T** put() {
        reset();
        return &p_;
    }
    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    // Another interface of the same object, or an empty reference and the failure code.
    template <typename U>
    HRESULT As(const IID& iid, ComRef<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    }

  private:
    T* p_ = nullptr;
};

}  // namespace camflash::win32
