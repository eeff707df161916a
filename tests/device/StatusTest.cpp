/*
 * Checks that status codes turn into messages that tell the user the cause, and that errno values
 * survive the trip into a Status and back. An unnamed code must still show its hex value.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "device/Status.h"

using namespace camflash;

TEST(Status, MessagesNameTheCause) {
    struct Case {
        Status s;
        const char* contains;
    };
    const Case cases[] = {
        {0, "success"},
        {-1, "no device open"},
        {kStatusDeviceNotConnected, "not connected"},
        {kStatusDeviceNotFunctioning, "not functioning"},
        {StatusFromErrno(EACCES), "video"},
        {StatusFromErrno(ENOENT), "not supported"},
        {StatusFromDeviceError(DeviceError::UnitNotFound), "extension unit"},
        {static_cast<Status>(0x80070005u), "0x80070005"},
    };
    for (const Case& c : cases)
        EXPECT_NE(StatusMessage(c.s).find(c.contains), std::string::npos) << StatusMessage(c.s);
}

TEST(Status, ErrnoCodesAreDistinctNegativeAndNotDeviceGone) {
    for (int e : {EIO, EACCES, ENOENT, ENOBUFS, EBUSY, EINVAL}) {
        const Status s = StatusFromErrno(e);
        EXPECT_LT(s, 0);
        EXPECT_FALSE(IsDeviceGone(s));
        EXPECT_EQ(ErrnoFromStatus(s), e);
        // Neighbouring errno values must not share a status.
        EXPECT_NE(s, StatusFromErrno(e + 1));
    }
    // A status that was not made from an errno gives 0.
    EXPECT_EQ(ErrnoFromStatus(kStatusDeviceNotConnected), 0);
}
