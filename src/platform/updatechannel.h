#pragma once
// How a newer program reaches this system. Windows: the service's signed
// installer is downloaded and started. Linux: the program comes as a
// package, so the user is sent to the download page; a Windows installer is
// never fetched.
namespace platform {

bool startsDownloadedInstaller();

} // namespace platform
