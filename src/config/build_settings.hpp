#pragma once
// Settings fixed when the program is built, kept in one small generated unit
// (cmake/build_settings.cpp.in) so that a test can link a second program of
// another version or trusting another release key without rebuilding the rest.
namespace tarvelo::build {

// The version of this program, "X.Y.Z".
const char* app_version();

// The release server's base URL (scheme and host, no trailing slash); empty
// when the build names none. TARVELO_SERVER_URL, when set, takes its place.
const char* built_in_server_url();

// The Ed25519 public key (PEM) that release archives must be signed with.
const char* release_public_key_pem();

}  // namespace tarvelo::build
