# Writes one build-settings unit: cmake -DSETTINGS_APP_VERSION=... -DSETTINGS_SERVER_URL=...
#   -DKEY_FILE=public.pem -DTEMPLATE=build_settings.cpp.in -DOUT=file.cpp -P build_settings.cmake
# Also included by CMakeLists.txt with the same variables set.
if(NOT SETTINGS_APP_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "the application version must be X.Y.Z, got '${SETTINGS_APP_VERSION}'")
endif()
if(NOT SETTINGS_SERVER_URL MATCHES "^(https?://[A-Za-z0-9.:-]+)?$")
  message(FATAL_ERROR "the server URL must be scheme and host without a trailing slash, got '${SETTINGS_SERVER_URL}'")
endif()
file(READ "${KEY_FILE}" SETTINGS_PUBLIC_KEY)
if(NOT SETTINGS_PUBLIC_KEY MATCHES "BEGIN PUBLIC KEY")
  message(FATAL_ERROR "${KEY_FILE} holds no PEM public key")
endif()
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
