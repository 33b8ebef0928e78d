#include <orvo/common/Real48.h>
#include <orvo/common/ZCodec.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <stdexcept>

using namespace orvo::common;

namespace {

Real48 bytes(std::initializer_list<int> b)
{
    Real48 r{};
    int i = 0;
    for (int v : b)
        r.bytes[i++] = uint8_t(v);
    return r;
}

} // namespace

TEST(Real48, KnownPatterns)
{
    struct Case { double v; Real48 r; };
    const Case cases[] = {
        {1.0, bytes({0x81, 0, 0, 0, 0, 0})},
        {-1.0, bytes({0x81, 0, 0, 0, 0, 0x80})},
        {0.5, bytes({0x80, 0, 0, 0, 0, 0})},
        {2.0, bytes({0x82, 0, 0, 0, 0, 0})},
        {10.0, bytes({0x84, 0, 0, 0, 0, 0x20})},
        {-10.0, bytes({0x84, 0, 0, 0, 0, 0xA0})},
        {0.0, bytes({0, 0, 0, 0, 0, 0})},
        {3.0, bytes({0x82, 0, 0, 0, 0, 0x40})},
        {1.5, bytes({0x81, 0, 0, 0, 0, 0x40})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleToReal48(c.v), c.r) << c.v;
        EXPECT_EQ(real48ToDouble(c.r), c.v) << c.v;
    }
    // Any mantissa with a zero exponent byte is zero.
    EXPECT_EQ(real48ToDouble(bytes({0, 0x12, 0x34, 0, 0, 0x80})), 0.0);
}

TEST(Real48, RoundTripsKeepThirtyNineBits)
{
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> ex(-100, 100);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::ldexp(mant(rng), ex(rng));
        const double back = real48ToDouble(doubleToReal48(v));
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -40)) << v;
        // A value that fits in 40 significant bits comes back exactly.
        EXPECT_EQ(real48ToDouble(doubleToReal48(back)), back);
    }
    // Weights and results that cross the interface.
    for (double v : {72.5, 80.0, 0.1, 1234.5678, -0.001, 1e30, -1e-30})
        EXPECT_NEAR(real48ToDouble(doubleToReal48(v)), v, std::fabs(v) * 2e-12);
}

TEST(Real48, RoundsToNearestAndCarriesIntoTheExponent)
{
    // Just below 2: the 40-bit rounding carries into the next power of two.
    const double nearlyTwo = 2.0 - std::ldexp(1.0, -45);
    EXPECT_EQ(doubleToReal48(nearlyTwo), bytes({0x82, 0, 0, 0, 0, 0}));
    // Half an ulp above one rounds to even (down), above half rounds up.
    EXPECT_EQ(real48ToDouble(doubleToReal48(1.0 + std::ldexp(1.0, -40))), 1.0);
    EXPECT_EQ(real48ToDouble(doubleToReal48(1.0 + std::ldexp(1.0, -40) + std::ldexp(1.0, -45))),
              1.0 + std::ldexp(1.0, -39));
}

TEST(Real48, OutOfRange)
{
    Real48 r;
    EXPECT_THROW(doubleToReal48(1e39), std::range_error);
    EXPECT_THROW(doubleToReal48(-1e39), std::range_error);
    EXPECT_THROW(doubleToReal48(std::nan("")), std::range_error);
    EXPECT_THROW(doubleToReal48(INFINITY), std::range_error);
    EXPECT_FALSE(tryDoubleToReal48(1e300, r));
    // The largest value (about 1.7e38) still fits.
    EXPECT_TRUE(tryDoubleToReal48(1.7e38, r));
    EXPECT_EQ(r.bytes[0], 0xFF);
    // Below the smallest value: zero.
    EXPECT_TRUE(tryDoubleToReal48(1e-40, r));
    EXPECT_EQ(r, bytes({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(real48ToDouble(doubleToReal48(std::ldexp(1.0, -128))), std::ldexp(1.0, -128));
}

namespace {

QByteArray sampleFrames(int frames, int size)
{
    // Pressure-like frames: mostly zero, a moving blob of values.
    QByteArray data(frames * size, '\0');
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < 200; ++k)
            data[f * size + (f * 7 + k * 3) % size] = char((f + k) % 250 + 1);
    return data;
}

QByteArray reference(const QByteArray& in)
{
    uLongf len = compressBound(uLong(in.size()));
    QByteArray out(qsizetype(len), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.constData()),
              uLong(in.size()), Z_DEFAULT_COMPRESSION);
    out.resize(qsizetype(len));
    return out;
}

} // namespace

TEST(ZCodec, CompressIsByteEqualToCompress2AndRoundTrips)
{
    for (const QByteArray& in : {QByteArray(), QByteArray("a"), sampleFrames(50, 2304), QByteArray(100000, 'x')}) {
        const QByteArray z = zCompress(in);
        EXPECT_EQ(z, reference(in));
        ASSERT_GE(z.size(), 2);
        EXPECT_EQ(uint8_t(z[0]), 0x78);  // RFC 1950 header, 32K window
        QByteArray out;
        EXPECT_EQ(zInflate(z.constData(), size_t(z.size()), out, size_t(in.size())), InflateStatus::Ok);
        EXPECT_EQ(out, in);
    }
}

TEST(ZCodec, CapAndCorruptStreams)
{
    const QByteArray in = sampleFrames(100, 2304);
    const QByteArray z = zCompress(in);
    QByteArray out("left over");
    // One byte short of the data: too large, and nothing is kept.
    EXPECT_EQ(zInflate(z.constData(), size_t(z.size()), out, size_t(in.size()) - 1), InflateStatus::TooLarge);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(zInflate(z.constData(), size_t(z.size()), out, 0), InflateStatus::TooLarge);
    // A generous cap is fine and the result is exact.
    EXPECT_EQ(zInflate(z.constData(), size_t(z.size()), out, size_t(1) << 40), InflateStatus::Ok);
    EXPECT_EQ(out, in);
    // A bomb: 64 MB of zeros in a tiny stream, with a small cap.
    const QByteArray bomb = zCompress(QByteArray(64 << 20, '\0'));
    EXPECT_EQ(zInflate(bomb.constData(), size_t(bomb.size()), out, 1 << 20), InflateStatus::TooLarge);

    // Truncated, damaged, empty and plain raw data.
    EXPECT_EQ(zInflate(z.constData(), size_t(z.size()) / 2, out, size_t(in.size())), InflateStatus::Corrupt);
    EXPECT_EQ(zInflate(z.constData(), size_t(z.size()) - 1, out, size_t(in.size())), InflateStatus::Corrupt);
    QByteArray damaged = z;
    damaged[damaged.size() - 2] = char(damaged[damaged.size() - 2] ^ 0x55);  // checksum
    EXPECT_EQ(zInflate(damaged.constData(), size_t(damaged.size()), out, size_t(in.size())), InflateStatus::Corrupt);
    EXPECT_EQ(zInflate(nullptr, 0, out, 100), InflateStatus::Corrupt);
    EXPECT_EQ(zInflate(in.constData(), size_t(in.size()), out, size_t(in.size())), InflateStatus::Corrupt);
    EXPECT_TRUE(out.isEmpty());

    // The same streams, read to their end and checked without keeping anything.
    EXPECT_TRUE(zStreamSound(z));
    EXPECT_TRUE(zStreamSound(z + QByteArray(16, '\x55')));   // bytes after the stream's end are not its own
    EXPECT_FALSE(zStreamSound(damaged));
    EXPECT_FALSE(zStreamSound(z.left(z.size() - 1)));
    EXPECT_FALSE(zStreamSound(in));
    EXPECT_FALSE(zStreamSound(QByteArray()));
    EXPECT_FALSE(zStreamSound(bomb.constData(), size_t(bomb.size()), 1 << 20));
    EXPECT_TRUE(zStreamSound(bomb));
}

TEST(ZCodec, AcquisitionSizedBlobInflatesQuickly)
{
    const QByteArray in = sampleFrames(3500, 2304);
    const QByteArray z = zCompress(in);
    QByteArray out;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zInflate(z.constData(), size_t(z.size()), out, size_t(in.size())), InflateStatus::Ok);
        ASSERT_EQ(out.size(), in.size());
    }
    EXPECT_EQ(out, in);
}
