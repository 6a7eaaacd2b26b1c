// A lock for a few instructions' work that needs nothing from the platform.
#pragma once

namespace sample {

class SpinLockHolder {
public:
    explicit SpinLockHolder(bool& held) : held_(held) {
        while (__atomic_exchange_n(&held_, true, __ATOMIC_ACQUIRE)) {
        }
    }
    SpinLockHolder(const SpinLockHolder&) = delete;
    ~SpinLockHolder() { __atomic_store_n(&held_, false, __ATOMIC_RELEASE); }

private:
    bool& held_;
};

}  // namespace sample
