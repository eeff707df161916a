#pragma once

namespace camflash {

// Keeps SIGINT, SIGTERM and SIGHUP from cutting a camera write short.
//
// A camera whose EEPROM write stops half way does not start again, so from the first frame
// until the camera has answered, these signals are held back: the process notes the first one,
// says on stderr that the write is being finished, and goes on. Outside a write they act as
// they always do. On a terminal a second Ctrl-C within kForceSeconds forces the stop, saying
// that the EEPROM is incomplete and what to do.
//
// Process-wide state: Install once at start (later calls only change the mode); the write
// sections nest and may overlap across threads (several cameras written at once).
class SignalDeferral {
  public:
    enum class AfterWrite {
        // From the first write section on, signals stay held until the caller has reported and
        // called TakePending; it then ends with ExitCodeFor(signal) (camflash). Long waits after
        // the write look at Pending() to stop early.
        Report,
        // The held-back signal takes effect as soon as the last write section ends (the
        // desktop program, whose outcome is on screen already).
        Raise,
    };

    static constexpr int kForceSeconds = 5;

    // Installs the handlers and ignores SIGPIPE, so that a closed output pipe never ends a write
    // early. `program` prefixes the messages (a string that lives for the whole run).
    static void Install(const char* program, AfterWrite after);

    // A write section: the signals are held back from construction to destruction.
    class Section {
      public:
        Section();
        ~Section();
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;
    };

    // A section of work that may stop between two steps but should not be cut in the middle
    // of one (a load into a camera's RAM, which leaves the EEPROM untouched). Outside a write
    // section the first signal is noted (Pending) with a short message, and the work stops at
    // its next step; a second one acts as it always does.
    class StopSection {
      public:
        StopSection();
        ~StopSection();
        StopSection(const StopSection&) = delete;
        StopSection& operator=(const StopSection&) = delete;
    };

    // A wait for cameras whose writes have all ended (their restart): a signal held back
    // meanwhile is said to stop the wait, not to let a write finish.
    class WaitSection {
      public:
        WaitSection();
        ~WaitSection();
        WaitSection(const WaitSection&) = delete;
        WaitSection& operator=(const WaitSection&) = delete;
    };

    // The first signal held back during a write section, or 0.
    static int Pending();
    // The same, and forgets it: the run has reported it. Signals act normally again.
    static int TakePending();
    // The exit code a program ends with after `signal`: 128 + signal (130 for SIGINT).
    static int ExitCodeFor(int signal) { return 128 + signal; }
};

}  // namespace camflash
