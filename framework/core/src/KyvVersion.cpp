// Version text of the main library.
namespace kyv {
extern const char kKyvLibraryVersion[] = "0.1.0";
}  // namespace kyv
