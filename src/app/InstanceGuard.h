#pragma once

#include <string>

namespace camflash {

// Keeps a second copy of the program from running for the same user, in a toolkit's or a
// system's own way (a lock file and a socket, a named mutex and a window message).
class InstanceGuard {
  public:
    enum class Outcome {
        Held,               // this copy holds the guard
        HeldByAnotherCopy,  // a running copy of the same user holds it
        Unavailable,        // the guard cannot be taken here; Reason() says why
    };

    virtual ~InstanceGuard() = default;

    // Takes the guard; a holder that is closing gets up to `waitMs` to let it go.
    virtual Outcome Acquire(int waitMs) = 0;
    // Why the last Acquire did not hold the guard, in words (UTF-8).
    virtual std::string Reason() const = 0;
    // Asks the copy that holds the guard to bring its window to the front. True when it was told.
    virtual bool WakeRunningCopy() = 0;
};

}  // namespace camflash
