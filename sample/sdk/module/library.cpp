// The pieces of the C and C++ libraries that run as the SDK's own code.

struct Division {
    int quotient;
    int remainder;
};

extern "C" Division div(int numerator, int denominator) {
    return {numerator / denominator, numerator % denominator};
}

namespace std::inline __1 {

// The control block of a shared pointer. Both counts are one less than the number of owners.
class __shared_weak_count {
public:
    virtual ~__shared_weak_count();

    void __add_shared();
    void __release_shared();
    void __release_weak();  // the host's

private:
    virtual void __on_zero_shared() = 0;

    long shared_count_;
    long weak_count_;
};

void __shared_weak_count::__add_shared() {
    __atomic_fetch_add(&shared_count_, 1, __ATOMIC_RELAXED);
}

void __shared_weak_count::__release_shared() {
    if (__atomic_fetch_sub(&shared_count_, 1, __ATOMIC_ACQ_REL) == 0) {
        __on_zero_shared();
        __release_weak();
    }
}

}  // namespace std::inline __1
