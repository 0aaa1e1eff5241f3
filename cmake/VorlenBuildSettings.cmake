# Build-time settings of a deployment. Defaults point at a reserved name so
# that an unconfigured build never talks to anybody's real service.
set(VORLENVPN_CIPHER_KEY "0x5A3C96E1B74F20D8" CACHE STRING
    "64-bit key (hex) of the stored-password cipher; keep it across releases")
set(VORLENVPN_SERVICE_URL "https://www.vorlenvpn.example" CACHE STRING
    "Web site of the VPN service (server list, version document, help desk)")
set(VORLENVPN_FALLBACK_URL "https://billing.vorlenvpn.example" CACHE STRING
    "Fallback host for the server list")
set(VORLENVPN_IPLOOKUP_URL "https://ipinfo.vorlenvpn.example" CACHE STRING
    "Public-IP lookup service")

if(NOT VORLENVPN_CIPHER_KEY MATCHES "^0[xX][0-9a-fA-F]+$")
  message(FATAL_ERROR "VORLENVPN_CIPHER_KEY must be a hex number such as 0x0123456789ABCDEF")
endif()
string(LENGTH "${VORLENVPN_CIPHER_KEY}" _keylen)
if(_keylen GREATER 18)
  message(FATAL_ERROR "VORLENVPN_CIPHER_KEY holds at most 64 bits")
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/buildsettings.h.in
               ${CMAKE_BINARY_DIR}/src/buildsettings.h @ONLY)
