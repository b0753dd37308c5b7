// ATA identification: whatever IDENTIFY DEVICE image a drive returns is decoded into the
// drive's properties (the catalogue's product detection included), through the real
// command set and pass-through path against the simulated SATA drive, and shown as the
// program prints and writes the drive; then the image is described word by word as the
// identify reader shows it.
//
// Input: one byte of options, then the 512-byte image (the drive's image is zero-filled
// where the input is shorter; the description gets exactly the bytes given).

#include "common/OutputElement.h"
#include "common/TextTable.h"
#include "common/XmlText.h"
#include "devicemanagement/Drive.h"
#include "readers/AtaIdentifyDescription.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace DeviceManagement;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const uint8_t options = data[0];

    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    host.AddNode("/dev/sg0", &sata);
    for (std::size_t word = 0; word < sata.identify.size(); ++word) {
        const std::size_t low = 1 + 2 * word;
        const uint16_t lowByte = low < size ? data[low] : 0;
        const uint16_t highByte = low + 1 < size ? data[low + 1] : 0;
        sata.identify[word] = static_cast<uint16_t>(lowByte | highByte << 8);
    }
    sata.fixIdentifyChecksum = (options & 0x01) != 0;
    if ((options & 0x06) != 0) {
        TestSupport::Fault fault;
        fault.matches = TestSupport::OnAtaCommand(0xEC);
        if (options & 0x02) fault.shortTransferBy = 1u + (options >> 3) * 16u;
        if (options & 0x04) fault.ataError = 0x04;
        sata.AddFault(fault);
    }

    Drive drive;
    drive.SetProperty(Properties::DevicePath, std::string("/dev/sg0"));
    if (!drive.Connect()) std::abort();  // the simulated drive always answers
    drive.Identify();

    PropertyList& properties = drive.GetProperties();
    for (std::size_t i = 0; i < properties.GetCount(); ++i) properties.GetAt(i)->GetValue();
    properties.ToText();
    PropertyList::ToObject(&properties);
    PrintDeviceTable(drive, ",", true);
    drive.ToTable()->Render(false);
    boost::property_tree::ptree node;
    drive.ToPtree(node);
    PtreeToXml(node);

    AtaIdentifyStrings strings;
    strings.serialNumber = properties.GetString(Properties::SerialNumber);
    strings.firmware = properties.GetString(Properties::Firmware);
    strings.modelNumber = properties.GetString(Properties::ModelNumber);
    const std::vector<uint8_t> image(data + 1, data + size);
    const std::string description = DescribeAtaIdentify(image, strings);
    // Whatever the words hold, the description keeps its shape: 403 lines.
    if (std::count(description.begin(), description.end(), '\n') != 402) std::abort();
    return 0;
}
