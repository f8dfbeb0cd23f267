// Name rules, the version file, SHA-256 and Ed25519 keys.

#include <gtest/gtest.h>

#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/Signature.h"
#include "support/TempDir.h"

namespace manna::assets {
namespace {

struct NameCase {
    std::string value;
    std::optional<std::string> (*check)(std::string_view);
    std::string reason;  // empty: accepted
};

// Guards against names that would leave the cache or content folder (or break
// the server layout) slipping through, and against refusing good names.
TEST(NameRules, AcceptOrRefuseWithTheirOwnReason) {
    const std::vector<NameCase> cases = {
        {"Default", CheckPackageName, ""},
        {"Default_Pkg-2", CheckPackageName, ""},
        {"", CheckPackageName, "package name is empty"},
        {"a/b", CheckPackageName, "package name 'a/b' contains a path separator"},
        {"a.b", CheckPackageName,
         "package name 'a.b' may only contain letters, digits and '_' '-'"},
        // Bytes a table or bit test of the allowed characters could let
        // through: past ASCII, NUL, neighbours of the allowed ranges, the
        // last character of a long name.
        {"caf\xc3\xa9", CheckPackageName,
         "package name 'caf\xc3\xa9' may only contain letters, digits and '_' '-'"},
        {std::string("a\0b", 3), CheckBundleName,
         "bundle name 'a\\x00b' may only contain letters, digits and '_' '-'"},
        {"a@", CheckBundleName, "bundle name 'a@' may only contain letters, digits and '_' '-'"},
        {"a[", CheckBundleName, "bundle name 'a[' may only contain letters, digits and '_' '-'"},
        {"a`", CheckBundleName, "bundle name 'a`' may only contain letters, digits and '_' '-'"},
        {"a{", CheckBundleName, "bundle name 'a{' may only contain letters, digits and '_' '-'"},
        {"a:", CheckBundleName, "bundle name 'a:' may only contain letters, digits and '_' '-'"},
        {"azAZ09_-", CheckBundleName, ""},
        {std::string(63, 'a') + "+", CheckBundleName,
         "bundle name '" + std::string(63, 'a') +
             "+' may only contain letters, digits and '_' '-'"},
        {std::string(64, 'a') + ".bundle", CheckBundleFileName, ""},
        {"1.0.3", CheckVersion, ""},
        {"2026-12-23_1", CheckVersion, ""},
        {"..", CheckVersion, "version '..' starts with '.'"},
        {"1..2", CheckVersion, "version '1..2' contains '..'"},
        {"1\\2", CheckVersion, "version '1\\2' contains a path separator"},
        {"ab12.bundle", CheckBundleFileName, ""},
        {"..", CheckBundleFileName, "file name '..' is not a file name"},
        {"x/y.bundle", CheckBundleFileName, "file name 'x/y.bundle' contains a path separator"},
        {"/etc.bundle", CheckBundleFileName, "file name '/etc.bundle' contains a path separator"},
        {".hidden", CheckBundleFileName, "file name '.hidden' starts with '.'"},
        {"Code/GameLogic.dll", CheckAddress, ""},
        {"UI/Main_fui.bytes", CheckAddress, ""},
        {"/etc/passwd", CheckAddress, "address '/etc/passwd' is absolute"},
        {"a/../../etc", CheckAddress, "address 'a/../../etc' has a '..' segment"},
        {"..", CheckAddress, "address '..' has a '..' segment"},
        {"a//b", CheckAddress, "address 'a//b' has an empty or '.' segment"},
        {"a/./b", CheckAddress, "address 'a/./b' has an empty or '.' segment"},
        {"a/", CheckAddress, "address 'a/' has an empty or '.' segment"},
        {"a\\b", CheckAddress, "address 'a\\b' contains a backslash"},
        {"C:/x", CheckAddress, "address 'C:/x' contains ':'"},
        {std::string("a\nb"), CheckAddress, "address 'a\\x0ab' contains a control character"},
        {std::string("\xff\xfe"), CheckAddress, "address '\\xff\\xfe' is not valid UTF-8"},
        {"", CheckAddress, "address is empty"},
        {"PRELOAD", CheckTag, ""},
        {"", CheckTag, "tag is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto reason = c.check(c.value);
        if (c.reason.empty())
            EXPECT_FALSE(reason) << *reason;
        else
            EXPECT_EQ(reason.value_or("<accepted>"), c.reason);
    }
}

// Guards against a version file with a trailing newline (or worse, a path)
// producing a different manifest name than the server holds.
TEST(VersionFile, StripsLineEndsAndChecksTheVersion) {
    EXPECT_EQ(ParseVersionFile(VersionFileText("1.0.3")), "1.0.3");
    EXPECT_EQ(ParseVersionFile("1.0.3\r\n  "), "1.0.3");
    EXPECT_EQ(ManifestFileName("Default", "1.0.3"), "Default_1.0.3.manifest");
    EXPECT_EQ(SignatureFileName("Default", "1.0.3"), "Default_1.0.3.manifest.sig");
    try {
        ParseVersionFile("\n");
        FAIL();
    } catch (const PackageFormatError& e) {
        EXPECT_STREQ(e.what(), "version file is empty");
    }
    try {
        ParseVersionFile("../../x\n");
        FAIL();
    } catch (const PackageFormatError& e) {
        EXPECT_STREQ(e.what(), "version '../../x' contains a path separator");
    }
}

// Guards against a wrong digest, or a streamed digest differing from a whole one.
TEST(Sha256Test, KnownVectorsAndStreaming) {
    EXPECT_EQ(Sha256::HexOf(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::HexOf("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 h;
    h.Update("a");
    h.Update("bc");
    EXPECT_EQ(h.FinalHex(), Sha256::HexOf("abc"));
    EXPECT_EQ(h.FinalHex(), Sha256::HexOf(""));  // the object starts over
    testing::TempDir dir;
    EXPECT_EQ(Sha256::HexOfFile(dir.Write("f", "abc")), Sha256::HexOf("abc"));
    EXPECT_TRUE(IsSha256Hex(Sha256::HexOf("x")));
    EXPECT_FALSE(IsSha256Hex(std::string(64, 'A')));
    // Each neighbour of the digit and letter ranges, as the last character.
    for (const char bad : {'/', ':', '`', 'g', '\0', '\xe0'})
        EXPECT_FALSE(IsSha256Hex(std::string(63, '0') + bad)) << static_cast<int>(bad);
    EXPECT_TRUE(IsSha256Hex(std::string(32, '9') + std::string(32, 'f')));
    // The digest of a hex text: the same neighbours, and upper case, anywhere.
    const std::string hex = Sha256::HexOf("abc");
    const auto digest = DigestFromHex(hex);
    ASSERT_TRUE(digest);
    EXPECT_EQ(std::string(digest->begin(), digest->end()), *FromHex(hex));
    for (const size_t at : {size_t{0}, size_t{31}, size_t{63}})
        for (const char bad : {'/', ':', '`', 'g', 'A', 'F', '\0', '\xe0'}) {
            std::string text = hex;
            text[at] = bad;
            EXPECT_FALSE(DigestFromHex(text)) << at << " " << static_cast<int>(bad);
        }
    EXPECT_FALSE(DigestFromHex(hex.substr(1)));
}

// Guards against accepting a signature of other bytes, from another key, or
// of the wrong length, and against key texts that do not round-trip.
TEST(SignatureTest, SignVerifyAndKeyForms) {
    const auto key = PrivateKey::Generate();
    const auto pub = key.Public();
    const std::string message = "manifest bytes";
    const auto signature = key.Sign(message);
    ASSERT_EQ(signature.size(), kSignatureSize);
    EXPECT_EQ(signature, key.Sign(message));  // deterministic: repacks are byte-identical
    EXPECT_TRUE(pub.Verify(message, signature));
    EXPECT_FALSE(pub.Verify(message + " ", signature));
    auto flipped = signature;
    flipped[10] ^= 1;
    EXPECT_FALSE(pub.Verify(message, flipped));
    EXPECT_FALSE(pub.Verify(message, signature.substr(0, 63)));
    EXPECT_FALSE(PrivateKey::Generate().Public().Verify(message, signature));

    ASSERT_EQ(pub.Hex().size(), 64u);
    EXPECT_TRUE(PublicKey::Parse("  " + pub.Hex() + "\n").Verify(message, signature));
    EXPECT_TRUE(PublicKey::Parse(pub.Pem()).Verify(message, signature));
    EXPECT_EQ(PrivateKey::ParsePem(key.Pem()).Sign(message), signature);

    testing::TempDir dir;
    EXPECT_EQ(PrivateKey::FromFile(dir.Write("k", key.Pem())).Public().Hex(), pub.Hex());
    EXPECT_THROW(PrivateKey::FromFile(dir.Write("bad", "nonsense")), PackageFormatError);
    try {
        PublicKey::Parse("zz");
        FAIL();
    } catch (const PackageFormatError& e) {
        EXPECT_STREQ(e.what(), "public key is neither 64 hex digits nor a PEM public key");
    }
}

// Guards against an expiry that reads differently than it was written, a
// time zone or an impossible date slipping through, and a duration that
// overflows or is mistaken for a date.
TEST(UtcTimeTest, ParsesFormatsAndReadsExpiries) {
    EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(ParseUtcTime("2028-02-29T23:59:59Z"), 1835481599);
    EXPECT_EQ(FormatUtcTime(1835481599), "2028-02-29T23:59:59Z");
    for (int64_t t : {int64_t{0}, int64_t{951782400}, int64_t{4102444799}, int64_t{253402300799}})
        EXPECT_EQ(ParseUtcTime(FormatUtcTime(t)), t) << t;
    for (const char* bad :
         {"2027-02-29T00:00:00Z", "2027-12-24T24:00:00Z", "2027-12-24 13:00:00Z",
          "2027-12-24T13:00:00", "2027-12-24T13:00:00+00:00", "1969-12-31T23:59:59Z",
          "2027-13-01T00:00:00Z", "+027-12-24T13:00:00Z", ""})
        EXPECT_EQ(ParseUtcTime(bad), std::nullopt) << bad;

    const int64_t now = 1798113600;  // 2026-12-24T12:00:00Z
    EXPECT_EQ(ParseExpiry("365d", now), now + 365 * 86400);
    EXPECT_EQ(ParseExpiry("12h", now), now + 12 * 3600);
    EXPECT_EQ(ParseExpiry("30m", now), now + 30 * 60);
    EXPECT_EQ(ParseExpiry("2027-01-01", now), 1798761600);
    EXPECT_EQ(ParseExpiry("2027-01-01T06:00:00Z", now), 1798761600 + 6 * 3600);
    for (const char* bad : {"", "d", "-1d", "1.5d", "10y", "99999999999d", "2027-1-01", "soon"})
        EXPECT_EQ(ParseExpiry(bad, now), std::nullopt) << bad;
}

}  // namespace
}  // namespace manna::assets
