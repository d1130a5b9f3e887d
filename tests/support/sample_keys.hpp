// Key texts for tests that check what counts as a key: a private key in
// OpenSSH form (the armour and Base64 body of a throwaway key) and public
// key lines whose blobs decode to their own type.
#pragma once

#include <string>

namespace testing_support {

inline const std::string kPrivateKey = R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW
QyNTUxOQAAACChqzLb/otKsp84j4vI17uthISQuPGHaFg7TMs+Av+S8wAAAIiSiPBRkojw
UQAAAAtzc2gtZWQyNTUxOQAAACChqzLb/otKsp84j4vI17uthISQuPGHaFg7TMs+Av+S8w
AAAECbJlwF3hcNQ19OJOk76g71tmuSD6xmYza4KZdMvmSuQ6GrMtv+i0qynziPi8jXu62E
hJC48YdoWDtMyz4C/5LzAAAAAXQBAgME
-----END OPENSSH PRIVATE KEY-----
)";

inline const std::string kPublicKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKGrMtv+i0qynziPi8jXu62EhJC48YdoWDtMyz4C/5Lz t\n";

}  // namespace testing_support
