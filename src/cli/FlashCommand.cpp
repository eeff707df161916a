// flash: checks the image, chooses the cameras and hands both to the one write path.
#include <vector>

#include "cli/Commands.h"
#include "cli/InspectOutput.h"
#include "fx3/BootImageReport.h"
#include "fx3/EepromImageCheck.h"
#include "upgrade/ImageFile.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/UpgradeWorkers.h"

namespace camflash {

namespace {

// Whether the header byte that `result`'s check looks at lies beyond the end of the file.
bool HeaderCutShort(ImageCheck result, size_t length) {
    return (result == kImageNoSignature && length < 2) ||
           (result == kImageBadControl && length < 3) || (result == kImageBadType && length < 4);
}

// The boot image check in words, for each refusal of the boot image check.
std::string LoadFailureText(ImageCheck result, const std::string& file,
                            const ImageFileContents& contents) {
    const std::vector<uint8_t>& b = contents.bytes;
    if (HeaderCutShort(result, b.size()))
        return file + ": the file ends before the image header (" + std::to_string(b.size()) +
               " of its 4 bytes: \"CY\", the control byte and the image type)";
    switch (result) {
        case kImageMissingInput:
            return "no image file given";
        case kImageCannotOpen:
            return "cannot open " + file +
                   (contents.error.empty() ? std::string(" for reading") : ": " + contents.error);
        case kImageTooLarge:
            return file + " is " + std::to_string(contents.fileSize) + " bytes, more than the " +
                   std::to_string(kMaxBootImageLength) + " a boot image may have";
        case kImageNoSignature:
            return file + " does not start with the signature \"CY\"";
        case kImageBadControl:
            return file + ": bit 0 of the image control byte " + HexText(b[2], 2) +
                   " is set (a data image, not firmware)";
        case kImageBadType:
            return file + ": the image type " + HexText(b[3], 2) + " is not 0xB0";
        default:
            return file + ": the boot image check failed (" + std::to_string(result) + ")";
    }
}

// Reads the image once and checks it as the engine will and as inspect does; exit 3 on a
// refusal. On success `image` holds the bytes that were checked: the upload sends exactly these,
// whatever happens to the file afterwards.
int CheckImage(CliSession& s, ImageBytes& image) {
    const std::string& file = s.line().file;
    ImageFileContents contents = ReadImageFile(file, kMaxBootImageLength);
    const BootImage parsed = ParseBootImage(contents.bytes.data(), contents.bytes.size());
    ImageCheck loaded = kImageCannotOpen;
    if (file.empty())
        loaded = kImageMissingInput;
    else if (contents.result == ImageFileContents::Result::TooLarge)
        loaded = kImageTooLarge;
    else if (contents.result == ImageFileContents::Result::Ok)
        loaded = CheckBootHeader(parsed, nullptr);
    if (loaded != kImageOk)
        return s.console().Fail(kExitImageRejected,
                                "image rejected: " + LoadFailureText(loaded, file, contents));
    const BootImageReport report = InspectBootImage(parsed);
    if (!report.ok()) {
        std::string problems;
        for (const std::string& p : report.problems) problems += (problems.empty() ? "" : "; ") + p;
        // What the ROM cannot start would leave the camera in its bootloader: no --force.
        if (!report.romCanStart)
            return s.console().Fail(kExitImageRejected,
                                    "image rejected: " + file + ": " + problems +
                                        " (the camera's ROM cannot start this image; --force "
                                        "does not change that)");
        // Each problem once: in the refusal, or listed before going ahead with --force.
        if (!s.line().force)
            return s.console().Fail(
                kExitImageRejected,
                "image rejected: " + file + ": " + problems +
                    " (camflash inspect shows every check; --force flashes anyway)");
        for (const std::string& p : report.problems)
            s.console().Note("camflash: " + file + ": " + p);
        s.console().Note("camflash: going ahead despite these problems (--force)");
    }
    image = std::make_shared<const std::vector<uint8_t>>(std::move(contents.bytes));
    return CliSession::kContinue;
}

}  // namespace

int RunFlash(CliSession& s) {
    ImageBytes image;
    int rc = CheckImage(s, image);
    if (rc != CliSession::kContinue) return rc;
    if ((rc = s.OpenBackend()) != CliSession::kContinue) return rc;
    std::vector<size_t> positions;
    rc = FlashesSeveral(s.line()) ? s.SelectSeveral(positions) : s.SelectDevices(true, positions);
    if (rc != CliSession::kContinue) return rc;
    return RunFlashCameras(s, image, positions);
}

}  // namespace camflash
