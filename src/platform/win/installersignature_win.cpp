/*
 * Asks WinVerifyTrust whether Windows accepts a file's embedded signature, in two calls sharing
 * one WINTRUST_DATA: verify, then close.
 */
#include "platform/installersignature.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

namespace platform {

QString installerSignatureUrl(const QString &)
{
    return QString();   // Authenticode signatures travel inside the file
}

bool verifyInstallerSignature(const QString &path)
{
    // Needs a name: fileInfo keeps only a pointer into this string, which must outlive both calls.
    const std::wstring file = path.toStdWString();
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window means no interactive user.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    // Release the state the verify call allocated, whatever its answer.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // Judged by the verify call alone; an unsigned, altered or missing file gives a nonzero
    // status, hence false.
    return status == ERROR_SUCCESS;
}

} // namespace platform
