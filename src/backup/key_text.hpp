// What a key file from a backup must look like before a restore writes it:
// a stored "key" that is something else (a shell script, an authorized_keys
// list) is refused.
#pragma once

#include <string_view>

namespace backup {

// A private key in OpenSSH form ("-----BEGIN OPENSSH PRIVATE KEY-----") or
// PEM form (RSA, EC, DSA, PKCS#8, encrypted PKCS#8, with or without the
// legacy encryption headers): the armour lines match and the body is Base64.
// A passphrase-protected key passes: only the form is checked.
bool isPrivateKeyText(std::string_view text);

// Exactly one public key or certificate line, "type base64 [comment]", with
// an optional line end: a type the client knows and a Base64 blob that
// decodes and begins with that same type.
bool isPublicKeyLine(std::string_view text);

}  // namespace backup
