/*
 * Turns a firmware manifest from XML into a Manifest and back, and compares the dotted versions it
 * carries. ReadManifest runs a ManifestReader, whose expat callbacks keep a stack of open
 * elements: OnStart decides by path whether to collect text, Text gathers it and OnEnd stores it
 * in the Manifest. Faults seen on the way stop the parser, while missing or miscounted parts are
 * found by Finish after the last element. WriteManifest emits the same elements with their text
 * escaped. CompareVersions serves both the reader, as a test of form, and MeetsRequirement, for
 * the order.
 */
#include "package/Manifest.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "package/ModelGuid.h"

namespace camflash {

bool Manifest::Provides(const std::string& guid) const {
    // Only the argument is lowered here, so `guids` must already hold lower-case text, as the
    // reader stores it.
    const std::string lower = LowerCase(guid);
    return std::find(guids.begin(), guids.end(), lower) != guids.end();
}

namespace {

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part, so the
// result is never an empty list. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> SplitDots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool IsNumber(std::string_view part) {
    // Nine digits reach 999999999 at most, which fits a 32-bit unsigned long, so std::stoul in
    // CompareVersions cannot throw out of range.
    return !part.empty() && part.size() <= 9 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Runs of white space become one space, as AppStream reads text.
std::string Collapsed(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        // A space is written only when a later character follows it, which drops white space at
        // both ends: " a \n b " becomes "a b".
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

const char* Attribute(const XML_Char** attributes, const char* name) {
    // Expat passes names and values in turn, ended by a null: name, value, name, value, null.
    for (size_t i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    }
    return nullptr;
}

// Walks the document once; the path of open elements says where text belongs.
class ManifestReader {
  public:
    // Both arguments are kept as references and must outlive the reader. A reader serves one
    // document, since its counters and flags are not reset.
    ManifestReader(const std::string& imageName, Manifest& out) : imageName_(imageName), m_(out) {}

    PackageResult Read(std::string_view xml) {
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate("UTF-8"), &XML_ParserFree);
        if (!parser) return Refuse("the XML reader failed");
        parser_ = parser.get();
        // Expat calls plain functions, so the reader passes itself as user data and the static
        // handlers cast it back.
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &ManifestReader::Start, &ManifestReader::End);
        XML_SetCharacterDataHandler(parser_, &ManifestReader::Text);
        XML_SetStartDoctypeDeclHandler(parser_, &ManifestReader::Doctype);
        // The whole document goes in as one final piece. The cast to int holds because
        // ReadManifest refuses more than 2^30 bytes beforehand.
        if (XML_Parse(parser_, xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
            XML_STATUS_OK) {
            // A stop made by Fail also ends the parse with an error, so the reader's own reason
            // goes before expat's, which would only say that parsing was aborted.
            if (!failure_.empty()) return Refuse(failure_);
            return Refuse(std::string("the manifest is not well-formed XML (line ") +
                          std::to_string(XML_GetCurrentLineNumber(parser_)) +
                          "): " + XML_ErrorString(XML_GetErrorCode(parser_)));
        }
        return Finish();
    }

  private:
    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<ManifestReader*>(self)->OnStart(name, attributes);
    }
    static void XMLCALL End(void* self, const XML_Char*) {
        static_cast<ManifestReader*>(self)->OnEnd();
    }
    static void XMLCALL Text(void* self, const XML_Char* s, int length) {
        auto* r = static_cast<ManifestReader*>(self);
        // Expat may deliver one run of text in several pieces, so they are appended and not
        // assigned.
        if (r->capture_) r->text_.append(s, static_cast<size_t>(length));
    }
    static void XMLCALL Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
        // Called as the declaration opens, so the parse stops before any entities declared inside
        // it are read.
        static_cast<ManifestReader*>(self)->Fail("the manifest declares a document type");
    }

    void Fail(std::string why) {
        // The first reason wins, because expat may still make a few callbacks after a stop. Fail
        // does not leave its caller, so the code after a call to it still runs.
        if (failure_.empty()) failure_ = std::move(why);
        XML_StopParser(parser_, XML_FALSE);
    }

    // Where the open elements are, as "component/releases/release/checksum".
    std::string Path() const {
        std::string p;
        for (const std::string& e : path_) p += (p.empty() ? "" : "/") + e;
        return p;
    }

    void OnStart(const XML_Char* name, const XML_Char** attributes) {
        // Pushed before the path is built, so the path includes the element itself; OnEnd builds
        // its path before popping for the same reason.
        path_.emplace_back(name);
        const std::string p = Path();
        if (path_.size() == 1) {
            if (p != "component")
                return Fail("the manifest's root is <" + p + ">, not <component>");
            const char* type = Attribute(attributes, "type");
            if (!type || std::strcmp(type, "firmware") != 0) {
                return Fail(std::string("the component's type is \"") + (type ? type : "") +
                            "\", not \"firmware\"");
            }
            return;
        }
        if (p == "component/id" || p == "component/name" || p == "component/provides/firmware") {
            StartText();
            translated_ = Attribute(attributes, "xml:lang") != nullptr;
            // For an id or name this is simply true; it matters for <firmware>, where a type other
            // than "flashed", or none, makes OnEnd pass over its text.
            flashed_ = p != "component/provides/firmware" ||
                       (Attribute(attributes, "type") &&
                        std::strcmp(Attribute(attributes, "type"), "flashed") == 0);
        } else if (p == "component/provides") {
            sawProvides_ = true;
        } else if (p == "component/releases/release") {
            // Releases are counted, but only the first one is read: at the second the count is 2,
            // and the `releases_ == 1` tests below skip its checksum and description.
            ++releases_;
            if (releases_ == 1) {
                const char* version = Attribute(attributes, "version");
                sawVersion_ = version != nullptr;
                m_.version = version ? version : "";
            }
        } else if (releases_ == 1 && p == "component/releases/release/checksum") {
            const char* type = Attribute(attributes, "type");
            const char* target = Attribute(attributes, "target");
            const char* file = Attribute(attributes, "filename");
            // Other digests (sha1) and the cabinet's own checksum ("container") do not name
            // the payload's bytes.
            if (type && std::strcmp(type, "sha256") == 0 &&
                (!target || std::strcmp(target, "content") == 0)) {
                ++checksums_;
                checksumFile_ = file ? file : "";
                StartText();
            }
        } else if (releases_ == 1 && p == "component/releases/release/description") {
            // StartText must come before the depth is set, as it does nothing once a description
            // is open. The depth here is 4, for component, releases, release and description.
            StartText();
            descriptionDepth_ = path_.size();
        } else if (p == "component/requires/firmware") {
            // A requirement with a GUID as text is about another device's firmware; without,
            // about this one's.
            requireCompare_ =
                Attribute(attributes, "compare") ? Attribute(attributes, "compare") : "";
            requireVersion_ =
                Attribute(attributes, "version") ? Attribute(attributes, "version") : "";
            StartText();
        }
    }

    void StartText() {
        if (descriptionDepth_) return;  // paragraphs inside the description keep adding to it
        capture_ = true;
        text_.clear();
    }

    void OnEnd() {
        const std::string p = Path();
        const std::string text = Trimmed(text_);
        if (descriptionDepth_) {
            // Only the end of <description> itself, back at the stored depth, finishes the text;
            // ends of deeper elements fall to the branch below.
            if (path_.size() == descriptionDepth_) {
                m_.description = Collapsed(text_);
                descriptionDepth_ = 0;
                capture_ = false;
            } else {
                // Without it "<p>One.</p><p>Two.</p>" would read "One.Two."; Collapsed removes any
                // surplus spaces afterwards.
                text_ += ' ';  // paragraph and list item ends separate words
            }
            path_.pop_back();
            return;
        }
        if (p == "component/id") {
            m_.id = text;
        } else if (p == "component/name") {
            // A translated name is skipped, so it cannot overwrite the plain one, whichever comes
            // first.
            if (!translated_) m_.name = text;
        } else if (p == "component/provides/firmware" && flashed_) {
            if (!IsGuidText(text))
                Fail("the manifest provides \"" + text + "\", which is not a GUID");
            // A GUID listed twice, even in different case, is kept once.
            if (!m_.Provides(text)) m_.guids.push_back(LowerCase(text));
        } else if (p == "component/releases/release/checksum" && capture_) {
            m_.checksumSha256 = LowerCase(text);
            m_.checksumFile = checksumFile_;
        } else if (p == "component/requires/firmware") {
            if (text.empty()) {
                if (requireCompare_ != "ge") {
                    Fail("the manifest requires compare=\"" + requireCompare_ +
                         "\"; only \"ge\" is understood");
                } else if (!CompareVersions(requireVersion_, requireVersion_)) {
                    Fail("the manifest requires version \"" + requireVersion_ +
                         "\", which is not a version");
                } else {
                    m_.requiresVersion = requireVersion_;
                }
            }
        }
        capture_ = false;
        path_.pop_back();
    }

    // Runs only after a parse without errors. Presence is checked before form, so the reason names
    // the missing part and not an empty value.
    PackageResult Finish() {
        if (m_.id.empty()) return Refuse("the manifest has no <id>");
        if (!sawProvides_) return Refuse("the manifest has no <provides>");
        if (m_.guids.empty())
            return Refuse("the manifest's <provides> names no flashed firmware GUID");
        if (releases_ == 0) return Refuse("the manifest has no <release>");
        if (!sawVersion_) return Refuse("the manifest's release has no version");
        if (!IsReleaseVersion(m_.version)) {
            return Refuse("the release version \"" + m_.version + "\" is not A.B.C or A.B.C.D");
        }
        if (checksums_ == 0) return Refuse("the manifest's release has no SHA-256 checksum");
        if (checksums_ > 1)
            return Refuse("the manifest's release has more than one SHA-256 checksum");
        // A checksum without a filename left this empty, so it does not match a named image and is
        // refused here too.
        if (m_.checksumFile != imageName_) {
            return Refuse("the manifest's checksum is for \"" + m_.checksumFile +
                          "\", not the package's image \"" + imageName_ + "\"");
        }
        // The text was lowered in OnEnd, so testing against lower-case digits accepts both cases
        // in the XML.
        if (m_.checksumSha256.size() != 64 ||
            m_.checksumSha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return Refuse("the manifest's checksum is not 64 hex digits");
        }
        return PackageResult::Ok();
    }

    static PackageResult Refuse(std::string why) {
        return PackageResult::Refused(kPackageBadManifest, std::move(why));
    }

    const std::string& imageName_;
    Manifest& m_;
    XML_Parser parser_ = nullptr;
    std::vector<std::string> path_;
    std::string text_;
    bool capture_ = false;
    bool flashed_ = false;
    bool translated_ = false;  // a <name xml:lang=…>, the untranslated one is wanted
    // 0 outside a description, else the number of open elements at its start tag.
    size_t descriptionDepth_ = 0;
    bool sawProvides_ = false;
    int releases_ = 0;
    bool sawVersion_ = false;
    int checksums_ = 0;
    std::string checksumFile_;
    std::string requireCompare_;
    std::string requireVersion_;
    std::string failure_;
};

std::string Escaped(const std::string& text) {
    std::string out;
    // Each character is replaced once, so an ampersand written by one replacement is not escaped
    // again: "a<b & c" becomes "a&lt;b &amp; c".
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

PackageResult ReadManifest(std::string_view xml, const std::string& imageName, Manifest& out) {
    Manifest m;
    if (xml.size() > (1u << 30)) {
        return PackageResult::Refused(kPackageBadManifest, "the manifest is too large");
    }
    ManifestReader reader(imageName, m);
    PackageResult r = reader.Read(xml);
    // The reader fills a local Manifest, so after a refusal `out` keeps its former contents and
    // never holds a half-read one.
    if (r.ok()) out = std::move(m);
    return r;
}

std::string WriteManifest(const Manifest& m) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<component type=\"firmware\">\n";
    x += "  <id>" + Escaped(m.id) + "</id>\n";
    if (!m.name.empty()) x += "  <name>" + Escaped(m.name) + "</name>\n";
    x += "  <provides>\n";
    for (const std::string& g : m.guids)
        x += "    <firmware type=\"flashed\">" + Escaped(g) + "</firmware>\n";
    x += "  </provides>\n";
    // Left out when empty, because the reader would refuse a requirement with an empty version.
    // The element has no text, which marks it as being about this device.
    if (!m.requiresVersion.empty()) {
        x += "  <requires>\n    <firmware compare=\"ge\" version=\"" + Escaped(m.requiresVersion) +
             "\"/>\n  </requires>\n";
    }
    x += "  <releases>\n    <release version=\"" + Escaped(m.version) + "\">\n";
    x += "      <checksum type=\"sha256\" target=\"content\" filename=\"" +
         Escaped(m.checksumFile) + "\">" + Escaped(m.checksumSha256) + "</checksum>\n";
    if (!m.description.empty()) {
        x += "      <description>\n        <p>" + Escaped(m.description) +
             "</p>\n      </description>\n";
    }
    x += "    </release>\n  </releases>\n</component>\n";
    return x;
}

std::optional<bool> MeetsRequirement(const Manifest& manifest, std::string_view usbVersion) {
    // Checked first, so a camera whose version is unreadable still passes when nothing is
    // required.
    if (manifest.requiresVersion.empty()) return true;
    const std::optional<int> order = CompareVersions(usbVersion, manifest.requiresVersion);
    if (!order) return std::nullopt;
    return *order >= 0;
}

bool IsReleaseVersion(std::string_view text) {
    const auto parts = SplitDots(text);
    return (parts.size() == 3 || parts.size() == 4) &&
           std::all_of(parts.begin(), parts.end(), IsNumber);
}

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
    const auto pa = SplitDots(a);
    const auto pb = SplitDots(b);
    if (!std::all_of(pa.begin(), pa.end(), IsNumber) ||
        !std::all_of(pb.begin(), pb.end(), IsNumber)) {
        return std::nullopt;
    }
    // Parts compare as numbers from the left and the first difference decides: "1.10" is above
    // "1.9" since 10 > 9, and "1.2" equals "1.2.0" because the missing part counts as 0.
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const unsigned long x = i < pa.size() ? std::stoul(std::string(pa[i])) : 0;
        const unsigned long y = i < pb.size() ? std::stoul(std::string(pb[i])) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace camflash
