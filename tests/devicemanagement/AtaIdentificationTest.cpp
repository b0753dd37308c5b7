// ATA identification through the real command set and pass-through path, against the
// simulated SATA drive behind libata: its IDENTIFY DEVICE image in, properties out.

#include "devicemanagement/DeviceIdentification.h"

#include "catalogue/ProductDetection.h"
#include "catalogue/ProductNames.h"
#include "devicemanagement/Drive.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <functional>
#include <gtest/gtest.h>

using namespace DeviceManagement;
namespace P = DeviceManagement::Properties;

namespace {

// This fixture connects one simulated SATA drive to the fake host at "/dev/sg0" and a Drive that
// talks to it through the real command path; each test edits the simulated drive's IDENTIFY image
// or state, calls Identify, and then reads the Drive's properties.
class AtaIdentification : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node must be registered before Connect opens "/dev/sg0" and looks for an ATA command
        // set there.
        host.AddNode("/dev/sg0", &sata);
        drive.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        ASSERT_TRUE(drive.Connect());
        ASSERT_TRUE(drive.HasCommandSet(CommandSet::KindAta));
        // Connect sends commands of its own, so the log is cleared to leave only what Identify
        // sends.
        sata.ataCommands.clear();
    }

    // Returns the opcodes in the order the simulated drive received them.
    std::vector<uint8_t> CommandsSent() const
    {
        std::vector<uint8_t> sent;
        for (const auto& command : sata.ataCommands) sent.push_back(command.command);
        return sent;
    }

    // Returns "<absent>" for a property that was never set, so an expectation can tell a missing
    // property from an empty one.
    std::string Value(const PropertyDescriptor& descriptor) const
    {
        const DeviceProperty* record = drive.GetProperties().Find(descriptor);
        return record ? record->GetValue() : "<absent>";
    }

    // Records a test failure when the property is missing, then returns String so that the
    // caller's type check can still run.
    PropertyType Type(const PropertyDescriptor& descriptor) const
    {
        const DeviceProperty* record = drive.GetProperties().Find(descriptor);
        EXPECT_NE(record, nullptr) << descriptor.key;
        return record ? record->GetType() : PropertyType::String;
    }

    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    Drive drive;
};

TEST_F(AtaIdentification, TextsAreByteSwappedTrimmedAndTheCatalogueMergedAfter)
{
    sata.SetModel("QUORV KD01A1920E1SQXW");
    sata.SetSerial("PHKD1234567890AB");
    sata.SetFirmware("KD0110");
    // Writes the text into vendor words 140 to 149, ten words or twenty bytes, which feed
    // ErrorString.
    TestSupport::SimulatedSataDrive::PutAtaString(sata.identify, 140, 10, "DISABLED 7");

    EXPECT_TRUE(drive.Identify().result);

    EXPECT_EQ(CommandsSent(), (std::vector<uint8_t>{0xC8, 0xEC})) << "READ DMA, then IDENTIFY";
    EXPECT_EQ(Value(P::ModelNumber), "QUORV KD01A1920E1SQXW");
    EXPECT_EQ(Value(P::SerialNumber), "PHKD1234567890AB");
    EXPECT_EQ(Value(P::Firmware), "KD0110");
    EXPECT_EQ(Value(P::ErrorString), "DISABLED 7");
    EXPECT_EQ(Type(P::ModelNumber), PropertyType::String);

    // What the catalogue says of these very texts is on the drive.
    PropertyList identified;
    // Only copies of these four properties go to DetectProduct, so the catalogue lookup sees
    // exactly the texts Identify produced.
    for (const auto* key : {&P::ModelNumber, &P::SerialNumber, &P::Firmware, &P::TCGSupported}) {
        identified.Add(std::make_unique<DeviceProperty>(*drive.GetProperties().Find(*key)));
    }
    PropertyList* product = nullptr;
    DetectProduct(&product, identified);
    ASSERT_NE(product, nullptr);
    ASSERT_GT(product->GetCount(), 0u) << "a model the catalogue knows";
    for (std::size_t i = 0; i < product->GetCount(); ++i) {
        const DeviceProperty* detected = product->GetAt(i);
        EXPECT_EQ(Value(P::Quorv), "True");
        // Every property the catalogue yields must be on the drive with the same value, which
        // shows that Identify merged the catalogue result in after reading the texts.
        const DeviceProperty* held = drive.GetProperties().Find(*detected);
        ASSERT_NE(held, nullptr) << detected->GetKey();
        EXPECT_EQ(held->GetValue(), detected->GetValue()) << detected->GetKey();
    }
    // DetectProduct allocates the list, and it is released through FreeProductProperties.
    FreeProductProperties(&product);
}

// The four texts take only "!" to "z" from the drive: every other byte, NULs included,
// becomes a blank before the trim. Bytes are given in reading order; each pair fills one
// word with its first byte in the high half, as ATA strings are laid out.
TEST_F(AtaIdentification, TextBytesOutsideBangToLowerZBecomeBlanks)
{
    struct Case {
        const char* name;
        const PropertyDescriptor& property;
        int firstWord;
        int wordCount;
        std::string bytes;
        std::string expected;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"vendor word 141 = 0001h", P::ErrorString, 140, 10, "\0\0\0\x01"s, ""},
        {"vendor words of FFFFh", P::ErrorString, 140, 10, std::string(20, '\xFF'), ""},
        {"a real error text", P::ErrorString, 140, 10, "DISABLED 7", "DISABLED 7"},
        {"a NUL pair inside", P::SerialNumber, 10, 10, "AB\0\0CD"s, "AB  CD"},
        {"separators and braces", P::SerialNumber, 10, 10, "A~B|C{D}E", "A B C D E"},
        {"control bytes, DEL, high bytes", P::ModelNumber, 27, 20,
         "QUORV\tSSD\x7F\x80\xE9X\x01Y", "QUORV SSD   X Y"},
        {"the edges of the range", P::Firmware, 23, 4, "! z\x7B\x20\x21", "! z  !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first blanks its whole field with 2020h, so bytes left by an earlier case
        // cannot show up in this one.
        for (int i = 0; i < c.wordCount; ++i) sata.identify[c.firstWord + i] = 0x2020;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            // Byte i goes into word firstWord + i/2; an even i fills the high half and an odd i
            // the low half, so "AB" becomes word 4142h.
            std::uint16_t& word = sata.identify[c.firstWord + static_cast<int>(i / 2)];
            const auto byte = static_cast<std::uint8_t>(c.bytes[i]);
            word = static_cast<std::uint16_t>(i % 2 == 0 ? (word & 0x00FF) | byte << 8
                                                          : (word & 0xFF00) | byte);
        }
        drive.Identify();
        // In the edge case '{' (7Bh, one above 'z') becomes a blank, the space stays, and the
        // trailing blanks from the padded words are trimmed, which leaves "! z  !".
        EXPECT_EQ(Value(c.property), c.expected);
    }
}

TEST_F(AtaIdentification, BootloaderModelInAnyCaseBecomesTheBareName)
{
    sata.SetModel("xx quorvbootloader v2.1");
    // The model is matched in any letter case and replaced by the bare name alone, without the
    // text around it or the version.
    drive.Identify();
    EXPECT_EQ(Value(P::ModelNumber), "QuorvBootloader");
}

TEST_F(AtaIdentification, CapacityFrom28BitWordsUnlessTheyAreSaturated)
{
    struct Case {
        uint32_t words60;
        uint64_t words100;
        const char* maximumLba;
        const char* physicalSize;
    };
    for (const Case& c : {Case{1000, 5000, "1000", "512000"},
                          Case{0x0FFFFFFF, 0x123456789ull, "4886718345", "2501999792640"},
                          Case{0x0FFFFFFE, 0x123456789ull, "268435454", "137438952448"},
                          // No 48-bit count: the saturated figure is the drive's own.
                          Case{0x0FFFFFFF, 0, "268435455", "137438952960"}}) {
        // Words 60 and 61 hold the 28-bit count with the low word first, and words 100 to 103 hold
        // the 48-bit count with the lowest word first.
        sata.identify[60] = static_cast<uint16_t>(c.words60);
        sata.identify[61] = static_cast<uint16_t>(c.words60 >> 16);
        for (int i = 0; i < 4; ++i) sata.identify[100 + i] = static_cast<uint16_t>(c.words100 >> (16 * i));
        drive.Identify();
        // A 28-bit count of 0FFFFFFFh counts as saturated, so the 48-bit one is used: 123456789h
        // is 4886718345, and 4886718345 × 512 = 2501999792640; 0FFFFFFEh is used as it stands even
        // when a 48-bit count is present.
        EXPECT_EQ(Value(P::MaximumLBA), c.maximumLba) << c.words60;
        EXPECT_EQ(Type(P::MaximumLBA), PropertyType::SInt64);
        EXPECT_EQ(Value(P::PhysicalSize), c.physicalSize) << c.words60;
    }
}

TEST_F(AtaIdentification, LogicalSectorSizeOnlyWhenWord106SaysSo)
{
    struct Case {
        uint16_t word106;
        uint32_t wordsPerSector;
        const char* sectorSize;
    };
    for (const Case& c : {Case{0x5000, 2048, "4096"}, Case{0x4000, 2048, "512"},
                          Case{0xD000, 2048, "512"}, Case{0x1000, 2048, "512"},
                          Case{0x5000, 260, "520"},
                          // Figures no transfer could be sized by keep the 512 it started from.
                          Case{0x5000, 0, "512"}, Case{0x5000, 0x7FFFFFFF, "512"}}) {
        // Word 106 sets the size only when bit 14 is set, bit 15 is clear and bit 12 is set, as in
        // 5000h; 4000h lacks bit 12, D000h has bit 15 set, 1000h lacks bit 14, and each of these
        // keeps 512.
        sata.identify[106] = c.word106;
        // Words 117 and 118 give the logical sector size in 16-bit words, low word first; the byte
        // size is twice that, so 2048 gives 4096 and 260 gives 520.
        sata.identify[117] = static_cast<uint16_t>(c.wordsPerSector);
        sata.identify[118] = static_cast<uint16_t>(c.wordsPerSector >> 16);
        drive.Identify();
        EXPECT_EQ(Value(P::SectorSize), c.sectorSize) << std::hex << c.word106 << " " << c.wordsPerSector;
        EXPECT_EQ(Type(P::SectorSize), PropertyType::SInt32);
    }
}

TEST_F(AtaIdentification, A4KDriveIsIdentifiedAgainFrom512ByteSectors)
{
    // Logical and physical sectors are both 4096 bytes and there are 1000 of them, so PhysicalSize
    // is 1000 × 4096 = 4096000.
    sata.SetSectorSizes(4096, 4096);
    sata.SetCapacity(1000);
    // The second round checks that the 4096 found in the first round is not carried into the next
    // identification.
    for (int round = 0; round < 2; ++round) {
        drive.Identify();
        EXPECT_EQ(Value(P::SectorSize), "4096");
        EXPECT_EQ(Value(P::PhysicalSize), "4096000");
    }
    // Every IDENTIFY moved its 512 bytes; the first READ DMA asked for one 512-byte sector
    // (the drive refuses it: its sector is larger), the second likewise.
    for (const auto& command : sata.ataCommands) {
        // Every IDENTIFY DEVICE transfer must stay at 512 bytes in both rounds, whatever sector
        // size the drive reported.
        if (command.command == 0xEC) {
            EXPECT_EQ(command.expectedBytes, 512u);
            EXPECT_FALSE(command.transferFailed);
        }
    }
}

TEST_F(AtaIdentification, FeatureBitsTheirWordsAndBits)
{
    using Setter = std::function<void(TestSupport::SimulatedSataDrive&, bool)>;
    // Builds a setter that flips one IDENTIFY bit at the given word and position; flags that are
    // not read from a fixed bit are set through the simulated drive's own state fields instead.
    auto bit = [](int word, int position) -> Setter {
        return [=](TestSupport::SimulatedSataDrive& d, bool on) { d.SetIdentifyBit(word, position, on); };
    };
    struct Case {
        const PropertyDescriptor* property;
        Setter set;
    };
    const std::vector<Case> cases = {
        {&P::TrimSupported, bit(169, 0)},
        {&P::SecurityFrozen, [](auto& d, bool on) { d.securityFrozen = on; }},
        {&P::SecurityLocked, [](auto& d, bool on) { d.securityLocked = on; }},
        {&P::SecurityEnabled, [](auto& d, bool on) { d.securityEnabled = on; }},
        {&P::SMARTEnabled, [](auto& d, bool on) { d.smartEnabled = on; }},
        {&P::DIPMSupported, bit(78, 3)},
        {&P::DIPMEnabled,
         [](auto& d, bool on) {
             if (on) {
                 // DIPM enabled is reported through entry 03h in the simulated drive's set of
                 // enabled SATA features, not through an IDENTIFY bit.
                 d.sataFeaturesEnabled.insert(0x03);
             } else {
                 d.sataFeaturesEnabled.erase(0x03);
             }
         }},
        {&P::WriteCacheSupported, bit(82, 5)},
        {&P::WriteCacheEnabled, [](auto& d, bool on) { d.writeCacheEnabled = on; }},
        {&P::SSCEnabled, bit(129, 1)},
        {&P::TCGSupported, bit(48, 0)},
    };
    // All flags are switched on together and then off together, and each round also checks that
    // every flag is stored as a Boolean.
    for (bool on : {true, false}) {
        for (const Case& c : cases) c.set(sata, on);
        drive.Identify();
        for (const Case& c : cases) {
            EXPECT_EQ(Value(*c.property), on ? "True" : "False") << c.property->key;
            EXPECT_EQ(Type(*c.property), PropertyType::Boolean);
        }
    }
    // Each flag reads its own bit: with only DIPM supported set, nothing else is.
    for (const Case& c : cases) c.set(sata, false);
    // Word 78 bit 3 is the bit the case list gives DIPMSupported.
    sata.SetIdentifyBit(78, 3, true);
    drive.Identify();
    for (const Case& c : cases) {
        EXPECT_EQ(Value(*c.property), c.property == &P::DIPMSupported ? "True" : "False")
            << c.property->key;
    }
}

TEST_F(AtaIdentification, WholeWordFields)
{
    sata.identify[77] = 0x000C;   // negotiated speed in bits 3-1: 6
    sata.identify[105] = 0x0008;  // DATA SET MANAGEMENT blocks
    sata.identify[138] = 0xBEEF;  // vendor PHY configuration
    sata.identify[108] = 0x5001;
    sata.identify[109] = 0x2345;
    sata.identify[110] = 0x6789;
    sata.identify[111] = 0xABCD;
    drive.Identify();
    EXPECT_EQ(Value(P::SataNegotiatedSpeed), "6");
    EXPECT_EQ(Type(P::SataNegotiatedSpeed), PropertyType::UInt16);
    EXPECT_EQ(Value(P::TrimSize), "8");
    EXPECT_EQ(Type(P::TrimSize), PropertyType::UInt16);
    // PhyConfig is the whole word read as an unsigned decimal, so BEEFh gives 48879.
    EXPECT_EQ(Value(P::PhyConfig), "48879");
    // Words 108 to 111 join with the most significant word first into 5001_2345_6789_ABCDh.
    EXPECT_EQ(Value(P::WWID), std::to_string(0x500123456789ABCDull));
    EXPECT_EQ(Type(P::WWID), PropertyType::UInt64);
}

TEST_F(AtaIdentification, RotationRateWordSaysSolidStateOnlyWhenItIsOne)
{
    for (auto [word, hdd] : std::vector<std::pair<uint16_t, const char*>>{
             {1, "False"}, {0, "True"}, {0x1C20, "True"}, {0xFFFF, "True"}}) {
        // Word 217 means solid state only when it is exactly 1; 0 and every other value shown
        // here, FFFFh included, mark a rotating drive.
        sata.identify[217] = word;
        drive.Identify();
        EXPECT_EQ(Value(P::HDD), hdd) << word;
    }
}

TEST_F(AtaIdentification, CsmiDriveGetsNoReadDmaFirst)
{
    // With CSMI set, Identify leaves out the READ DMA that it otherwise sends before IDENTIFY.
    drive.SetProperty(P::CSMI, true);
    drive.Identify();
    EXPECT_EQ(CommandsSent(), std::vector<uint8_t>{0xEC});
}

TEST_F(AtaIdentification, AFailedIdentifySetsNothingButMicrocodeStillPossible)
{
    drive.SetProperty(P::ModelNumber, std::string("ModelFromSysfs"));
    TestSupport::Fault abort;
    // This fault makes the simulated drive abort IDENTIFY DEVICE with error register 04h.
    abort.matches = TestSupport::OnAtaCommand(0xEC);
    abort.ataError = 0x04;
    sata.AddFault(abort);

    EXPECT_FALSE(drive.Identify().result);
    // A failed IDENTIFY leaves a model set beforehand untouched and adds no serial; the sector
    // size stays at its starting value of 512.
    EXPECT_EQ(Value(P::ModelNumber), "ModelFromSysfs");
    EXPECT_EQ(Value(P::SerialNumber), "<absent>");
    EXPECT_EQ(Value(P::SectorSize), "512");
    // The microcode flag is set even though IDENTIFY failed.
    EXPECT_EQ(Value(P::DownloadMicrocodePossible), "True");
    EXPECT_EQ(Value(P::PhysicalSize), "18446744073709551104");
}

TEST_F(AtaIdentification, AShortIdentifyTransferIsAFailureNotAHalfReadImage)
{
    TestSupport::Fault shortTransfer;
    shortTransfer.matches = TestSupport::OnAtaCommand(0xEC);
    // The drive returns 256 bytes fewer than the 512 asked for; Identify reports failure and sets
    // no texts from the partial image.
    shortTransfer.shortTransferBy = 256;
    sata.AddFault(shortTransfer);
    EXPECT_FALSE(drive.Identify().result);
    EXPECT_EQ(Value(P::SerialNumber), "<absent>");
}

// In IDE mode the ATA strategy's result says whether a firmware download may go ahead,
// whether or not IDENTIFY DEVICE answered; whether the drive answered is told apart, and
// that alone says whether the drive could be identified.
TEST_F(AtaIdentification, IdeModeLeavesMicrocodeAloneAndRefusesSomeFamilies)
{
    struct Case {
        bool lsi;
        const char* product;
        bool result;
    };
    // Each case runs once with IDENTIFY answering and once with it aborted; result depends only on
    // the flags and the product, and answered follows IDENTIFY alone.
    for (const bool identifyAnswers : {true, false}) {
        for (const Case& c : {Case{false, "", true}, Case{true, "", false},
                              Case{false, ProductFamilyDrannow, false}, Case{false, ProductFamilyM1, false},
                              Case{false, ProductFamilyM2, false}, Case{false, ProductFamilyM3, false},
                              Case{false, ProductFamilyA, true}}) {
            SCOPED_TRACE(std::string(identifyAnswers ? "IDENTIFY answers, " : "IDENTIFY fails, ") +
                         (c.lsi ? "LSI " : "") + c.product);
            // A fault is added only in rounds where IDENTIFY must fail.
            if (!identifyAnswers) {
                TestSupport::Fault fails;
                fails.matches = TestSupport::OnAtaCommand(0xEC);
                fails.ataError = 0x04;
                sata.AddFault(fails);
            }
            // A fresh Drive is made each round, so the flags and properties of the previous case
            // do not carry over.
            Drive ide;
            ide.SetProperty(P::DevicePath, std::string("/dev/sg0"));
            ASSERT_TRUE(ide.Connect());
            ide.SetProperty(P::ControllerIDEMode, true);
            ide.SetProperty(P::LSI, c.lsi);
            // A product name that the catalogue gives the simulated drive would override the
            // one set here; the simulated model is not in the catalogue.
            if (*c.product != '\0') ide.SetProperty(P::Product, std::string(c.product));
            const IdentifyResult identified = ide.Identify();
            // result is false when c.lsi is set or the product is one of the four refused
            // families, and true otherwise, whether or not IDENTIFY answered.
            EXPECT_EQ(identified.result, c.result);
            EXPECT_EQ(identified.answered, identifyAnswers);
            // In IDE mode DownloadMicrocodePossible is never set, unlike the failed-IDENTIFY case
            // without IDE mode.
            EXPECT_EQ(ide.GetProperties().Find(P::DownloadMicrocodePossible), nullptr);
        }
    }
}

}  // namespace
