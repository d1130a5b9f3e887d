#!/usr/bin/env bash
# Sets everything up (packages, build) and shows tarn's main job against the
# test stand-in of the Vault client, in a throwaway HOME: a profile with two
# providers is stored in the stand-in, listed, and applied to the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

scripts/install-deps.sh
scripts/build.sh

demo=$(mktemp -d /tmp/tarn-demo-XXXXXX)
export HOME="$demo/home" VAULT_STANDIN_DIR="$demo/vault" TMPDIR="$demo/tmp"
export PATH="$repo/tests/standins:$PATH" LANG="${LANG:-en_US.UTF-8}"
mkdir -p "$HOME" "$VAULT_STANDIN_DIR" "$TMPDIR"
touch "$VAULT_STANDIN_DIR/token"   # the stand-in holds a valid token

# A sample profile "demo" with a GitHub and a GitLab identity, each with a key pair.
for provider in github gitlab; do
  ssh-keygen -q -t ed25519 -N "" -C "" -f "$demo/$provider" </dev/null
done
python3 - "$demo" <<'PY'
import json, sys
demo = sys.argv[1]
def key(p, ext=""):
    return open(f"{demo}/{p}{ext}").read()
kv = {
    "secret/tarn-cli/git/demo/github": {
        "user_name": "Dana Demo", "user_email": "dana@kestrow.example",
        "ssh_host": "github-demo", "ssh_hostname": "github.com",
        "ssh_private_key": key("github"), "ssh_public_key": key("github", ".pub"),
        "ssh_key_type": "ed25519", "gh_username": "dana-demo"},
    "secret/tarn-cli/git/demo/gitlab": {
        "user_name": "Dana Demo", "user_email": "dana@kestrow.example",
        "ssh_host": "gitlab-demo", "ssh_hostname": "gitlab.com",
        "ssh_private_key": key("gitlab"), "ssh_public_key": key("gitlab", ".pub"),
        "ssh_key_type": "ed25519"},
}
json.dump(kv, open(f"{demo}/vault/kv.json", "w"), indent=1)
PY

run() { printf '\n$ %s\n' "$*"; "$@" || true; }
tarn="$repo/build/tarn"
cd "$HOME"
run "$tarn" --version
run "$tarn" git profile list
run "$tarn" git profile set demo
printf '\n$ cat ~/.ssh/config\n'; cat "$HOME/.ssh/config" 2>/dev/null || echo "(no ~/.ssh/config)"
printf '\n$ ls -l ~/.ssh\n'; ls -l "$HOME/.ssh" 2>/dev/null || true
printf '\n$ git config --global --get user.name\n'; git config --global --get user.name || true
run "$tarn" git sync status demo
printf '\nThe demo ran in %s (HOME, stand-in state); remove it when done.\n' "$demo"
