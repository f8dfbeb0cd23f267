// libmanna's own translation unit; the shell's code comes from the subsystem
// libraries linked in whole.
namespace manna {
const char* Version() {
    return "0.1.0";
}
}  // namespace manna
