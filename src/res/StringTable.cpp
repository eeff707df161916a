#include "res/StringTable.h"

#include <array>

namespace camflash {
namespace {

// One text in both languages, as pointers to string literals, so nothing has to be freed. The
// table's length follows from the id range, 195 - 137 + 1 = 59 entries. One entry too many does
// not compile, but one too few leaves the last pair null, and LoadString would then return nullptr
// for an id inside the range.
struct Entry {
    const char* english;
    const char* chinese;
};

// Indexed by id - kFirstStringId. String 160 ends with a full-width exclamation mark in both
// languages; string 145 has no blank after its first "!" in English.
constexpr std::array<Entry, kLastStringId - kFirstStringId + 1> kTable{{
    /* 137 */ {"No.", "序号"},
    /* 138 */ {"Name", "名称"},
    /* 139 */ {"Camera Version", "相机版本"},
    /* 140 */ {"AF Version", "聚焦版本"},
    /* 141 */ {"MCU Version", "MCU版本"},
    /* 142 */ {"No devices", "无设备"},
    /* 143 */ {"Please select the device!", "请选择要升级设备！"},
    /* 144 */ {"Please select the file!", "请选择升级文件！"},
    /* 145 */
    {"Upgraded failed!Please confirm that the upgrade package is correct!",
     "升级失败！请确认升级包是否正确？"},
    /* 146 */
    {"Upgraded file upload completed! Equipment will automatically upgrade! Please wait...",
     "升级文件上传完成！设备将自动升级！请等待..."},
    /* 147 */ {"Copy the upgrade file failed!", "复制升级文件失败！"},
    /* 148 */ {"Time out! Upgrade failed!", "超时！升级失败！"},
    /* 149 */ {"Mounted time out! Upgrade failed!", "挂载超时！升级失败！"},
    /* 150 */ {"Unmounted time out! Upgrade failed!", "卸载超时！升级失败！"},
    /* 151 */
    {"Upgraded successfully! Please wait for the device to reboot!", "升级完成！请等待设备重启！"},
    /* 152 */ {"Is copying the update file!", "正在复制升级文件..."},
    /* 153 */ {"Uploading upgrade file...", "正在上传升级文件..."},
    /* 154 */ {"Ready to upgrade!", "准备升级！"},
    /* 155 */ {"Not support the upgrade!", "不支持升级！"},
    /* 156 */ {"Error No.", "错误码："},
    /* 157 */ {"Yes", "是"},
    /* 158 */ {"No", "否"},
    /* 159 */ {"Support Upgrade", "支持升级"},
    /* 160 */ {"Upgrade file does not exist！", "升级文件不存在！"},
    /* 161 */ {"Is upgrading...", "升级中..."},
    /* 162 */ {"Upgrade", "升级"},
    /* 163 */ {"CamFlashAgent", "相机固件助手"},
    /* 164 */ {"Upgrade File...", "升级文件..."},
    /* 165 */ {"Devices", "设备"},
    /* 166 */ {"Close", "关闭"},
    /* 167 */
    {"The device is disconnected! The upgrade is interrupted!", "设备连接断开！升级中断！"},
    /* 168 */ {"Upgrading the microcontroller...", "正在升级单片机..."},
    /* 169 */ {"Upgrading the camera...", "正在升级相机..."},
    /* 170 */ {"Ready to upgrade...", "准备升级..."},
    /* 171 */ {"Uploading a file failed!", "上传文件失败！"},
    /* 172 */
    {"Failed to open the upgrade file! Please make sure that whether the upgrade file path "
     "contains illegal characters or whether the file is occupied!",
     "打开升级文件失败！请明确升级文件路径是否含有非法字符或者文件是否被占用！"},
    /* 173 */ {"Verify Upgrade File", "升级包校验"},
    /* 174 */ {"Verify upgrade package: invalid device ID!", "升级包校验：无效设备ID！"},
    /* 175 */ {"Verify the upgrade package: the data is wrong!", "升级包校验：无效数据！"},
    /* 176 */
    {"Verify the upgrade package: copy the file incorrectly!", "升级包校验：复制文件出错！"},
    /* 177 */ {"Unknown Error!", "未知错误！"},
    /* 178 */ {"Illegal upgrade package!", "非法的升级包！"},
    /* 179 */ {"Less than 32 characters", "小于32个字符"},
    /* 180 */
    {"Set successfully! Restart the device and it will take effect!", "设置成功！重启设备后生效！"},
    /* 181 */ {"Name Setting", "名称设置"},
    /* 182 */ {"Set", "设置"},
    /* 183 */ {"Query", "查询"},
    /* 184 */ {"UVC Name", "视频设备名称"},
    /* 185 */ {"UAC Name", "音频设备名称"},
    /* 186 */
    {"Setup failed! Please confirm whether the Settings are supported!",
     "设置失败！请确认是否支持设置！"},
    /* 187 */ {"Whether to reboot the device?", "请确认是否要重启设备？"},
    /* 188 */
    {"Whether to restore the factory default settings?", "请确认是否要恢复出厂默认设置？"},
    /* 189 */ {"Incorrect username or password!", "用户名或密码错误！"},
    /* 190 */ {"USB Version", "USB版本"},
    /* 191 */
    {"The camera is busy: another program is writing to it!", "相机正忙：另一个程序正在向其写入！"},
    /* 192 */ {"Upgrade file path", "升级文件路径"},
    /* 193 */ {"Upgrade progress", "升级进度"},
    /* 194 */ {"Warning", "警告"},
    /* 195 */
    {"A camera is waiting in its bootloader: its firmware write was cut short. Keep it plugged "
     "in and bring it back with the command: camflash recover FILE",
     "有相机正处于引导加载模式：其固件写入被中断。请保持连接，并用以下命令恢复："
     "camflash recover 升级文件"},
    /* 196 */
    {"More than 10 cameras are connected; this window lists the first 10 only. To see and "
     "update every camera, use the command: camflash list",
     "已连接的相机超过10台，此窗口只列出前10台。要查看并升级所有相机，请使用命令："
     "camflash list"},
    /* 197 */
    {"The camera is in use by another program (a call or a recording). Upgrading restarts the "
     "camera and ends that program's video. Upgrade it now?",
     "相机正被另一个程序使用（通话或录制）。升级会重启相机并中断该程序的视频。现在升级吗？"},
    /* 198 */ {"Firmware packages(*.cab)", "固件包(*.cab)"},
    /* 199 */
    {"The firmware package cannot be used; nothing was written to the camera:",
     "无法使用该固件包，未向相机写入任何内容："},
    /* 200 */
    {"This computer accepts only firmware packages signed by a key in %1; a firmware image file "
     "is not written.",
     "此计算机只接受由 %1 中的密钥签名的固件包，不写入固件映像文件。"},
    /* 201 */
    {"The firmware package is not signed by a key this computer trusts (the keys in %1); nothing "
     "was written to the camera:",
     "该固件包未由此计算机信任的密钥（%1 中的密钥）签名，未向相机写入任何内容："},
    /* 202 */
    {"This firmware package is for another camera model (this camera is %1); nothing was "
     "written to the camera.",
     "该固件包适用于其他型号的相机（此相机为 %1），未向相机写入任何内容。"},
    /* 203 */
    {"The camera's model is not known (its USB vendor and product id could not be read), so "
     "the firmware package cannot be matched to it; nothing was written to the camera.",
     "无法识别相机型号（未能读取其USB厂商ID和产品ID），无法确认该固件包是否适用，未向相机写入任何内"
     "容。"},
    /* 204 */
    {"This firmware package needs USB version %1 or later on the camera first; the camera runs "
     "%2. Nothing was written to the camera.",
     "该固件包要求相机先具备USB版本 %1 或更高版本，而相机当前为 %2。未向相机写入任何内容。"},
    /* 205 */
    {"The camera already runs version %1 of this firmware package. Write it again?",
     "相机已在运行该固件包的版本 %1。是否重新写入？"},
    /* 206 */
    {"The camera runs USB version %1, newer than this firmware package's version %2. Write the "
     "older version?",
     "相机当前的USB版本 %1 比该固件包的版本 %2 更新。是否写入较旧的版本？"},
    /* 207 */
    {"The trusted keys of this computer cannot be used, so no firmware is written:",
     "无法使用此计算机的受信任密钥，因此不写入任何固件："},
}};

}  // namespace

const char* LoadString(int id, Language language) {
    // Both ends of the range are valid ids. Without this test id 136 would give -1, which the cast
    // below turns into a huge index, and operator[] does not check its bounds.
    if (id < kFirstStringId || id > kLastStringId) {
        return nullptr;
    }
    // For example, id 163 gives index 163 - 137 = 26, the pair that starts with "CamFlashAgent".
    const Entry& entry = kTable[static_cast<std::size_t>(id - kFirstStringId)];
    // Anything but Chinese gets the English text, so a further Language value would show English
    // until Entry and this choice are extended.
    return language == Language::Chinese ? entry.chinese : entry.english;
}

}  // namespace camflash
