#include "ui/tablefiles/extendedfloat.h"

#include <QByteArray>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
QByteArray Hex(const TExtended& e) {
    return QByteArray(reinterpret_cast<const char*>(e.data()), 10).toHex(' ');
}
TExtended FromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    TExtended e{};
    std::copy(bytes.begin(), bytes.end(), e.begin());
    return e;
}
} // namespace

TEST(ExtendedFloat, DoublesWidenExactlyAndNarrowBack) {
    struct Case {
        double value;
        const char* bytes; // significand (little-endian), then sign and exponent
    };
    const Case cases[] = {
        {1.0, "00 00 00 00 00 00 00 80 ff 3f"},
        {-2.0, "00 00 00 00 00 00 00 80 00 c0"},
        {0.5, "00 00 00 00 00 00 00 80 fe 3f"},
        {45000.5, "00 00 00 00 00 80 c8 af 0e 40"},
        {0.0, "00 00 00 00 00 00 00 00 00 00"},
        {std::numeric_limits<double>::infinity(), "00 00 00 00 00 00 00 80 ff 7f"},
        {std::numeric_limits<double>::denorm_min(), "00 00 00 00 00 00 00 80 cd 3b"},
        {std::numeric_limits<double>::max(), "00 f8 ff ff ff ff ff ff fe 43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const TExtended e = ExtendedFromDouble(c.value);
        EXPECT_EQ(Hex(e), QByteArray(c.bytes));
        EXPECT_EQ(DoubleFromExtended(e.data()), c.value);
    }
    EXPECT_TRUE(std::isnan(DoubleFromExtended(ExtendedFromDouble(std::nan("")).data())));
}

TEST(ExtendedFloat, NarrowingRoundsToNearestEven) {
    // 1 + 2^-53 lies halfway between 1 and the next double: ties go to the even one (1).
    EXPECT_EQ(DoubleFromExtended(FromHex("00 04 00 00 00 00 00 80 ff 3f").data()), 1.0);
    // A bit above halfway rounds up.
    EXPECT_EQ(DoubleFromExtended(FromHex("01 04 00 00 00 00 00 80 ff 3f").data()), 1.0 + std::ldexp(1.0, -52));
    // 1 + 3 * 2^-53 is halfway with an odd lower neighbour: up to 1 + 2^-51.
    EXPECT_EQ(DoubleFromExtended(FromHex("00 0c 00 00 00 00 00 80 ff 3f").data()), 1.0 + std::ldexp(1.0, -51));
    // Beyond the range of a double.
    EXPECT_TRUE(std::isinf(DoubleFromExtended(FromHex("00 00 00 00 00 00 00 80 fe 7f").data())));
    EXPECT_EQ(DoubleFromExtended(FromHex("00 00 00 00 00 00 00 80 01 00").data()), 0.0);
}

TEST(ExtendedFloat, IntegersAndRatios) {
    EXPECT_EQ(Hex(ExtendedFromInt64(1)), "00 00 00 00 00 00 00 80 ff 3f");
    EXPECT_EQ(Hex(ExtendedFromInt64(std::numeric_limits<qint64>::min())), "00 00 00 00 00 00 00 80 3e c0");
    // 2^63 - 1 needs 63 significant bits: exact, unlike a double.
    EXPECT_EQ(Hex(ExtendedFromInt64(std::numeric_limits<qint64>::max())), "fe ff ff ff ff ff ff ff 3d 40");
    // Currency 0.1 is 1000 / 10000, rounded once in extended precision.
    EXPECT_EQ(Hex(ExtendedFromRatio(1000, 10000)), "cd cc cc cc cc cc cc cc fb 3f");
    EXPECT_EQ(Hex(ExtendedFromRatio(125000, 10000)), Hex(ExtendedFromDouble(12.5)));
    EXPECT_EQ(Hex(ExtendedFromRatio(-1, 3)), "ab aa aa aa aa aa aa aa fd bf");
}
