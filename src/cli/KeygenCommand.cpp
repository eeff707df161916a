// keygen: a new Ed25519 key pair to sign firmware packages with.
#include "cli/CliCommand.h"
#include "cli/CliSession.h"
#include "package/KeyPair.h"

namespace camflash {

namespace {

std::string Joined(const std::string& folder, const char* name) {
    const char last = folder.back();
    return (last == '/' || last == '\\' ? folder : folder + "/") + name;
}

class Keygen final : public CliCommandOf<KeygenOptions> {
  public:
    Keygen()
        : CliCommandOf<KeygenOptions>(
              CommandDeclaration("keygen")
                  .Usage("-o DIR")
                  .Summary("make a key pair to sign firmware packages with")
                  .Details("Writes DIR/secret.ed25519 (readable by you alone: pack --sign takes\n"
                           "it) and DIR/public.ed25519 (the key to install in the trusted-keys\n"
                           "folder of every computer that writes cameras), the raw 32-byte keys\n"
                           "jcat-tool also reads. DIR is made when missing. When either file\n"
                           "exists nothing is written (exit code 2). camflash help pack shows\n"
                           "the way from an image to a signed rollout.")
                  .Example("camflash keygen -o camflash-keys")
                  .Options({{"--output", 'o', ValueKind::Required, "DIR",
                             "the folder to write the two key files into",
                             StoreInto<KeygenOptions>([](const std::string& v, KeygenOptions& o) {
                                 if (v.empty()) return std::string("--output needs a folder");
                                 o.folder = v;
                                 return std::string();
                             })}})) {}

    std::string Complete(KeygenOptions& o) const override {
        return o.folder.empty() ? "keygen needs -o DIR, the folder for the key files" : "";
    }

    int Execute(CliSession& s, const KeygenOptions& o) const override {
        if (const PackageResult r = WriteKeyPair(o.folder); !r.ok())
            return s.console().Fail(r.status == kPackageBadInput ? kExitUsage : kExitFailed,
                                    r.reason);
        const std::string secret = Joined(o.folder, kSecretKeyFile);
        const std::string pub = Joined(o.folder, kPublicKeyFile);
        s.console().Say("wrote " + secret + " (keep it private: it signs packages)");
        s.console().Say("wrote " + pub +
                        " (install it as NAME.ed25519 in the trusted-keys folder of every "
                        "computer that writes cameras)");
        s.console().document() = JsonValue::Object().Set("secretKey", secret).Set("publicKey", pub);
        return kExitOk;
    }
};

}  // namespace

const CliCommand& KeygenCommand() {
    static const Keygen command;
    return command;
}

}  // namespace camflash
