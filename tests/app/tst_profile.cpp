/*
 * Checks a deployment profile from its ciphers up to the finished file. The helpers build profiles
 * by hand: a little-endian length L1, the signature, then the signed region, which holds a length
 * L2, the RSA-encrypted body key and the IDEA-encrypted body of length-prefixed strings. Because
 * they sign whatever region they are given, a test can place a fault behind a valid signature.
 * Faults found up to the signature must read as BadSignature, later ones as Malformed.
 */
#include "app/DeploymentProfile.h"
#include "app/IdeaCbc.h"
#include "app/KeyFile.h"
#include "app/RSA.h"
#include "common/AppValues.h"
#include "common/Crypto.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>
#include <botan/block_cipher.h>

using DeploymentProfile::Status;
Q_DECLARE_METATYPE(DeploymentProfile::Status)

namespace {

// Fixed byte order whatever the host uses. The value is signed so that rows can write negative
// lengths: -5 becomes FB FF FF FF.
QByteArray le32(qint32 value) {
    QByteArray raw(4, '\0');
    qToLittleEndian<qint32>(value, raw.data());
    return raw;
}

// Runs a whole array through the stream cipher in either direction. A refusal comes back as the
// text "failed", which then shows up in the comparison of the calling test.
QByteArray idea(const QByteArray& keyText, const QByteArray& data, bool encrypting) {
    QByteArray in = data, out;
    QBuffer source(&in), target(&out);
    source.open(QIODevice::ReadOnly);
    target.open(QIODevice::WriteOnly);
    IdeaCbc cipher(keyText);
    const bool ok = encrypting ? cipher.encrypt(source, target, MaxProfileBody)
                               : cipher.decrypt(source, target, MaxProfileBody);
    return ok ? out : QByteArray("failed");
}

// A profile signed with the built-in keys around any signed region, well-formed or not.
QByteArray signRegion(const QByteArray& region) {
    const auto& keys = App::KeyMaterial();
    // The digest covers the region alone, not L1. With this signature read() gets past its first
    // check, so faults inside the region are really reached.
    const QByteArray signature = RSASignStr(keys.D, keys.N, Crypto::md5(region));
    return le32(static_cast<qint32>(signature.size())) + signature + region;
}

// A signed region whose body key is fine and whose decrypted body is plain.
QByteArray regionWithBody(const QByteArray& plainBody) {
    const auto& keys = App::KeyMaterial();
    const QByteArray bodyKey = "0123456789abcdef";
    // The body key travels under the public exponent E, while the signature uses the private D.
    // Reading a profile therefore needs both exponents.
    const QByteArray encryptedKey = RSAEncodeStr(keys.E, keys.N, bodyKey);
    return le32(static_cast<qint32>(encryptedKey.size())) + encryptedKey + idea(bodyKey, plainBody, true);
}

// Each string is preceded by its byte count: "ab" becomes 02 00 00 00 61 62, and an empty string
// is four zero bytes.
QByteArray record(const QList<QByteArray>& strings) {
    QByteArray out;
    for (const QByteArray& s : strings)
        out += le32(static_cast<qint32>(s.size())) + s;
    return out;
}

} // namespace

class TestProfile : public QObject {
    Q_OBJECT

private slots:
    void ideaLibraryVector();
    void ideaCbcChainingAndShortTail();
    void ideaRoundTrip_data();
    void ideaRoundTrip();
    void blockSchemeRoundTrip_data();
    void blockSchemeRoundTrip();
    void signature();
    void profileRoundTrip();
    void changedByteIsRefused_data();
    void changedByteIsRefused();
    void otherKeyPairIsRefused();
    void brokenLayouts_data();
    void brokenLayouts();
    void keyFileFormat();
};

// Pins the library's bare block cipher to a known answer without going through IdeaCbc. If this
// passes and the chaining test fails, the fault lies in the chaining.
void TestProfile::ideaLibraryVector() {
    auto cipher = Botan::BlockCipher::create_or_throw("IDEA");
    const auto key = QByteArray::fromHex("00010002000300040005000600070008");
    cipher->set_key(reinterpret_cast<const uint8_t*>(key.constData()), 16);
    QByteArray block = QByteArray::fromHex("0000000100020003");
    cipher->encrypt(reinterpret_cast<uint8_t*>(block.data()));
    QCOMPARE(block.toHex(), QByteArray("11fbed2b01986de5"));
}

// Twelve bytes: one chained block from the encrypted zero vector, then a four-byte tail XORed
// with the encryption of that ciphertext block.
void TestProfile::ideaCbcChainingAndShortTail() {
    const QByteArray keyText = "body key";
    const QByteArray plain = "ABCDEFGHwxyz";
    auto cipher = Botan::BlockCipher::create_or_throw("IDEA");
    // IDEA needs exactly 16 key bytes, and MD5 gives that for a key text of any length.
    const QByteArray key = Crypto::md5(keyText);
    cipher->set_key(reinterpret_cast<const uint8_t*>(key.constData()), 16);
    QByteArray iv(8, '\0');
    cipher->encrypt(reinterpret_cast<uint8_t*>(iv.data()));
    QByteArray first(8, '\0');
    for (int i = 0; i < 8; ++i)
        first[i] = static_cast<char>(plain[i] ^ iv[i]);
    cipher->encrypt(reinterpret_cast<uint8_t*>(first.data()));
    // encrypt() works in place, so the tail's pad is made in a copy and first keeps the ciphertext
    // block that opens the expected result.
    QByteArray pad = first;
    cipher->encrypt(reinterpret_cast<uint8_t*>(pad.data()));
    QByteArray expected = first;
    for (int i = 0; i < 4; ++i)
        expected += static_cast<char>(plain[8 + i] ^ pad[i]);
    QCOMPARE(idea(keyText, plain, true).toHex(), expected.toHex());
}

void TestProfile::ideaRoundTrip_data() {
    QTest::addColumn<int>("size");
    // The sizes lie on both sides of the 8-byte block and of 8192: 7 is all tail, 8 has no tail,
    // and 20001 is 2500 blocks plus one byte.
    for (int size : {0, 1, 7, 8, 9, 8191, 8192, 8193, 20001})
        QTest::addRow("%d bytes", size) << size;
}

void TestProfile::ideaRoundTrip() {
    QFETCH(int, size);
    QByteArray plain(size, '\0');
    for (int i = 0; i < size; ++i)
        plain[i] = static_cast<char>(i * 7 + 3);
    const QByteArray encrypted = idea("k", plain, true);
    // The cipher adds no padding, so lengths must match exactly.
    QCOMPARE(encrypted.size(), size);
    // Shorter output may equal the input by chance, one time in 256 for a single byte, and for
    // size 0 it must.
    if (size >= 8)
        QVERIFY(encrypted != plain);
    QCOMPARE(idea("k", encrypted, false), plain);
}

void TestProfile::blockSchemeRoundTrip_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a");
    // The explicit length is needed because the text starts with a zero byte. Such bytes are
    // easily lost when text is turned into a big number and back.
    QTest::newRow("leading zero bytes") << QByteArray("\0\0\x01z", 4);
    QTest::newRow("hex body key") << QByteArray("00112233445566778899aabbccddeeff");
    // Two hundred bytes exceed a 45-byte modulus such as keyFileFormat() measures, so the text has
    // to be split.
    QTest::newRow("several blocks") << QByteArray(200, '\xff');
}

void TestProfile::blockSchemeRoundTrip() {
    QFETCH(QByteArray, text);
    const auto& keys = App::KeyMaterial();
    const QByteArray encrypted = RSAEncodeStr(keys.E, keys.N, text);
    QCOMPARE(RSADecodeStr(keys.D, keys.N, encrypted), text);
}

void TestProfile::signature() {
    const auto& keys = App::KeyMaterial();
    const QByteArray digest = Crypto::md5("signed region");
    const QByteArray signature = RSASignStr(keys.D, keys.N, digest);
    QVERIFY(RSAVerifySignature(keys.E, keys.N, signature, digest));
    QVERIFY(!RSAVerifySignature(keys.E, keys.N, signature, Crypto::md5("other region")));
    // An empty signature and an empty modulus must give a plain false, just like a wrong digest.
    QVERIFY(!RSAVerifySignature(keys.E, keys.N, QByteArray(), digest));
    QVERIFY(!RSAVerifySignature(keys.E, QByteArray(), signature, digest));
}

void TestProfile::profileRoundTrip() {
    const QByteArray profile =
        DeploymentProfile::write({QStringLiteral("orders.kadrum.example"), {}}, App::KeyMaterial());
    const auto result = DeploymentProfile::read(profile, App::KeyMaterial());
    QCOMPARE(result.status, Status::Ok);
    QCOMPARE(result.record.host, QStringLiteral("orders.kadrum.example"));
    // No extra strings were given, yet the record comes back with the full fixed number of them.
    QCOMPARE(result.record.extra.size(), DeploymentProfile::ExtraStrings);

    // The body key is random, so two profiles of one host differ.
    QVERIFY(DeploymentProfile::write({QStringLiteral("orders.kadrum.example"), {}}, App::KeyMaterial()) !=
            profile);
}

void TestProfile::changedByteIsRefused_data() {
    // Positive values count back from the end of the file. -1 and -2 are markers for places that
    // depend on L1, which is known only once the profile is written.
    QTest::addColumn<int>("fromEnd");
    QTest::newRow("last body byte") << 1;
    QTest::newRow("body start") << 60;
    QTest::newRow("first byte after signature") << -1;
    QTest::newRow("inside signature") << -2;
}

void TestProfile::changedByteIsRefused() {
    QFETCH(int, fromEnd);
    QByteArray profile = DeploymentProfile::write({QStringLiteral("zoradu.example"), {}}, App::KeyMaterial());
    const qint32 l1 = qFromLittleEndian<qint32>(profile.constData());
    // With L1 = 45, -1 gives byte 49, the first of the signed region, and -2 gives byte 4 + 22 =
    // 26, inside the signature.
    const qsizetype at = fromEnd > 0 ? profile.size() - fromEnd : fromEnd == -1 ? 4 + l1 : 4 + l1 / 2;
    profile[at] = static_cast<char>(profile[at] ^ 0x01);
    QCOMPARE(DeploymentProfile::read(profile, App::KeyMaterial()).status, Status::BadSignature);
}

void TestProfile::otherKeyPairIsRefused() {
    const App::TKeyMaterial other = KeyFile::generate();
    const QByteArray profile = DeploymentProfile::write({QStringLiteral("morvik.example"), {}}, other);
    // Reading with its own pair first proves the profile sound, so the refusal below can only come
    // from the different keys.
    QCOMPARE(DeploymentProfile::read(profile, other).record.host, QStringLiteral("morvik.example"));
    QCOMPARE(DeploymentProfile::read(profile, App::KeyMaterial()).status, Status::BadSignature);
}

void TestProfile::brokenLayouts_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<Status>("status");
    const QByteArray good =
        DeploymentProfile::write({QStringLiteral("kadrum.example"), {}}, App::KeyMaterial());
    // Six empty strings, which together with the host make a complete record.
    const QList<QByteArray> extras(6);
    QTest::newRow("empty file") << QByteArray() << Status::BadSignature;
    QTest::newRow("three bytes") << QByteArray("\x01\x00\x00", 3) << Status::BadSignature;
    QTest::newRow("negative L1") << le32(-5) + good.mid(4) << Status::BadSignature;
    // The largest qint32: adding the four length bytes to it in 32 bits would overflow.
    QTest::newRow("huge L1") << le32(0x7fffffff) + good.mid(4) << Status::BadSignature;
    QTest::newRow("truncated") << good.left(good.size() / 2) << Status::BadSignature;
    // Cut right behind the signature, so the digest is taken over an empty region and does not
    // match.
    QTest::newRow("signature only") << good.left(4 + qFromLittleEndian<qint32>(good.constData()))
                                    << Status::BadSignature;
    QTest::newRow("signed negative L2") << signRegion(le32(-1) + QByteArray(40, 'x')) << Status::Malformed;
    QTest::newRow("signed huge L2") << signRegion(le32(0x7ffffff0) + QByteArray(40, 'x'))
                                    << Status::Malformed;
    // One more than the 40 bytes that follow, the tightest case of a length running past the end.
    QTest::newRow("signed L2 past the end")
        << signRegion(le32(41) + QByteArray(40, 'x')) << Status::Malformed;
    QTest::newRow("signed empty region") << signRegion(QByteArray()) << Status::Malformed;
    QTest::newRow("host longer than body")
        << signRegion(regionWithBody(le32(1000) + QByteArray("host"))) << Status::Malformed;
    QTest::newRow("negative host length")
        << signRegion(regionWithBody(le32(-2) + QByteArray(30, 'a'))) << Status::Malformed;
    QTest::newRow("extras missing") << signRegion(regionWithBody(record({"kadrum.example"})))
                                    << Status::Malformed;
    // The counter-check for the helpers: a faultless record built the same way is accepted, so the
    // rows above fail for their own fault.
    QTest::newRow("complete hand-made record")
        << signRegion(regionWithBody(record(QList<QByteArray>{"kadrum.example"} + extras))) << Status::Ok;
}

void TestProfile::brokenLayouts() {
    QFETCH(QByteArray, profile);
    QFETCH(Status, status);
    const auto result = DeploymentProfile::read(profile, App::KeyMaterial());
    QCOMPARE(result.status, status);
    // A refused profile must not leak a half-read host to the caller.
    if (status != Status::Ok)
        QVERIFY(result.record.host.isEmpty());
}

void TestProfile::keyFileFormat() {
    const App::TKeyMaterial keys = KeyFile::generate();
    QCOMPARE(keys.E.size(), 6);
    QCOMPARE(keys.N.size(), 45);
    QCOMPARE(keys.D.size(), 45);
    // The top bit is set, so the modulus uses its full 45 * 8 = 360 bits.
    QVERIFY(static_cast<uint8_t>(keys.N[0]) >= 0x80);
    // The comment line goes through parse() as well and must not disturb the three values.
    const auto parsed = KeyFile::parse(KeyFile::format(keys, QStringLiteral("comment line")));
    QVERIFY(parsed);
    QCOMPARE(parsed->E, keys.E);
    QCOMPARE(parsed->N, keys.N);
    QCOMPARE(parsed->D, keys.D);
    QString error;
    // "zz" is not hexadecimal. The second text lacks D and is parsed without an error string,
    // which is optional.
    QVERIFY(!KeyFile::parse("E=01\nN=zz\nD=01\n", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!KeyFile::parse("E=01\nN=0101\n"));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
