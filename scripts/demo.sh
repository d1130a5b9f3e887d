#!/usr/bin/env bash
# Sets everything up (packages, build) and shows tarn's main jobs in a
# throwaway HOME against a real Vault-compatible server: an OpenBao dev server
# (installed by install-deps.sh) on a free loopback port, with KV version 2 at
# "secret", the SSH engine at "ssh-client-signer" and a token of a policy that
# allows what tarn does. A sample profile and a server list are stored in it;
# when a local sshd can run (openssh-server, libnss-wrapper), the list names
# it and `tarn ssh` connects with a certificate the engine signed. Only when
# the server cannot start does the demo use the test stand-in of the client.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

scripts/install-deps.sh
scripts/build.sh

demo=$(mktemp -d /tmp/tarn-demo-XXXXXX)
export HOME="$demo/home" TMPDIR="$demo/tmp" LANG="${LANG:-en_US.UTF-8}"
mkdir -p "$HOME" "$TMPDIR" "$demo/server" "$demo/keys"
# The client reads BAO_ variables ahead of VAULT_ ones: none of the caller's may reach it.
while read -r name; do unset "$name"; done < <(env | sed -n 's/^\(\(BAO\|VAULT\)_[A-Za-z0-9_]*\)=.*/\1/p')
tarn="$repo/build/tarn"
run() { printf '\n$ %s\n' "$*"; "$@" || true; }

server_pid="" sshd_stop=""
stop() {
  [[ -z $sshd_stop ]] || { : >"$sshd_stop"; wait "$sshd_pid" 2>/dev/null || true; }
  [[ -z $server_pid ]] || { kill -TERM -- "-$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
}
trap stop EXIT

# The OpenBao dev server: in its own process group, its state in the demo folder.
bao="${TARN_BAO:-$repo/.deps/bin/bao}"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
root_token="demo-root-$RANDOM$RANDOM"
real=""
if [[ -x $bao ]]; then
  (cd "$demo/server" && HOME="$demo/server" exec setsid "$bao" server -dev -dev-no-store-token \
    "-dev-root-token-id=$root_token" "-dev-listen-address=127.0.0.1:$port" >"$demo/server/log" 2>&1) &
  server_pid=$!
  for _ in $(seq 300); do
    if BAO_ADDR="http://127.0.0.1:$port" BAO_TOKEN=$root_token "$bao" status >/dev/null 2>&1; then
      real=yes
      break
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
fi

if [[ -n $real ]]; then
  export VAULT_ADDR="http://127.0.0.1:$port"
  admin() { BAO_ADDR=$VAULT_ADDR BAO_TOKEN=$root_token "$bao" "$@" >/dev/null; }
  admin secrets enable -path=ssh-client-signer ssh
  admin write ssh-client-signer/config/ca generate_signing_key=true
  admin write ssh-client-signer/roles/ec2-user key_type=ca allow_user_certificates=true allowed_users=ec2-user \
    default_user=ec2-user ttl=30m
  admin policy write tarn-user - <<'EOF'
path "secret/*" { capabilities = ["create", "read", "update", "patch", "delete", "list"] }
path "ssh-client-signer/sign/ec2-user" { capabilities = ["create", "update"] }
EOF
  BAO_ADDR=$VAULT_ADDR BAO_TOKEN=$root_token "$bao" token create -policy=tarn-user -field=token >"$HOME/.vault-token"
  chmod 600 "$HOME/.vault-token"
  # tarn runs the real client as `vault`.
  mkdir -p "$demo/bin"
  ln -s "$(realpath "$bao")" "$demo/bin/vault"
  export PATH="$demo/bin:$PATH"
  store() { admin kv put "$@"; }
  printf 'OpenBao dev server at %s (state in %s)\n' "$VAULT_ADDR" "$demo/server"
else
  echo "The OpenBao dev server could not start (see $demo/server/log); the demo uses the test stand-in of the vault client instead."
  export VAULT_STANDIN_DIR="$demo/vault" PATH="$repo/tests/standins:$PATH"
  mkdir -p "$VAULT_STANDIN_DIR"
  touch "$VAULT_STANDIN_DIR/token" # the stand-in holds a valid token
  store() { "$repo/tests/standins/vault" kv put "$@" >/dev/null; }
fi

# A sample profile "demo" with a GitHub and a GitLab identity, each with a key
# pair; every value goes to the client through a file, as tarn sends them.
value() { printf '%s' "$2" >"$demo/keys/$1"; echo "@$demo/keys/$1"; }
for provider in github gitlab; do
  ssh-keygen -q -t ed25519 -N "" -C "" -f "$demo/keys/$provider" </dev/null
done
store secret/tarn-cli/git/demo/github "user_name=$(value name 'Dana Demo')" \
  "user_email=$(value email dana@kestrow.example)" "ssh_host=$(value h1 github-demo)" \
  "ssh_hostname=$(value hn1 github.com)" "ssh_private_key=@$demo/keys/github" \
  "ssh_public_key=@$demo/keys/github.pub" "ssh_key_type=$(value kt ed25519)" "gh_username=$(value gh dana-demo)"
store secret/tarn-cli/git/demo/gitlab "user_name=@$demo/keys/name" "user_email=@$demo/keys/email" \
  "ssh_host=$(value h2 gitlab-demo)" "ssh_hostname=$(value hn2 gitlab.com)" \
  "ssh_private_key=@$demo/keys/gitlab" "ssh_public_key=@$demo/keys/gitlab.pub" "ssh_key_type=@$demo/keys/kt"

# A local sshd that trusts the engine's CA, where one can run: the test
# fixture's, kept up until the demo ends.
server_name=""
if [[ -n $real ]] && python3 -c "import sys; sys.path.insert(0, 'tests/e2e'); import real_sshd; sys.exit(real_sshd.available() is not None)"; then
  BAO_ADDR=$VAULT_ADDR BAO_TOKEN=$root_token "$bao" read -field=public_key ssh-client-signer/config/ca >"$demo/ca.pub"
  sshd_stop="$demo/sshd.stop"
  python3 - "$demo" <<'EOF' &
import json, os, sys, time
sys.path.insert(0, "tests/e2e")
import real_sshd
demo = sys.argv[1]
sshd = real_sshd.RealSshd(demo, os.path.join(demo, "ca.pub"))
with open(os.path.join(demo, "sshd.env.tmp"), "w") as f:
    json.dump(sshd.env(), f)
os.rename(os.path.join(demo, "sshd.env.tmp"), os.path.join(demo, "sshd.env"))
while not os.path.exists(os.path.join(demo, "sshd.stop")):
    time.sleep(0.2)
sshd.stop()
EOF
  sshd_pid=$!
  for _ in $(seq 300); do [[ -e $demo/sshd.env ]] || ! kill -0 "$sshd_pid" 2>/dev/null && break; sleep 0.1; done
  if [[ -e $demo/sshd.env ]]; then
    server_name=box
    store secret/tarn-cli/config "box=$(value box "$(python3 -c 'import sys; sys.path.insert(0, "tests/e2e"); import real_sshd; print(real_sshd.ALIAS)')")"
  fi
fi
[[ -n $server_name ]] || store secret/tarn-cli/config "web=$(value web 10.0.0.1)"

cd "$HOME"
git config --global user.name "Dana Demo"
git config --global user.email "dana@kestrow.example"
run "$tarn" --version
run "$tarn" init
run "$tarn" git profile list
run "$tarn" git profile set demo
printf '\n$ cat ~/.ssh/config\n'; cat "$HOME/.ssh/config" 2>/dev/null || echo "(no ~/.ssh/config)"
printf '\n$ git config --global --get user.name\n'; git config --global --get user.name || true
run "$tarn" git backup
printf '\n$ yes | tarn git restore --dry-run\n'; echo yes | "$tarn" git restore --dry-run || true
if [[ -n $server_name ]]; then
  # ssh finds the account of the test sshd through nss_wrapper, as in the tests.
  printf '\n$ ssh-keygen -q -t ed25519 -N "" -f ~/.ssh/vault-ssh    # the key pair tarn ssh has signed\n'
  ssh-keygen -q -t ed25519 -N "" -C "dana@demo" -f "$HOME/.ssh/vault-ssh" </dev/null
  mapfile -t sshd_env < <(python3 -c 'import json, sys; [print(f"{k}={v}") for k, v in json.load(open(sys.argv[1])).items()]' "$demo/sshd.env")
  printf '\n$ echo '"'"'echo "hello from $USER"'"'"' | tarn ssh %s\n' "$server_name"
  echo 'echo "hello from $USER"' | env "${sshd_env[@]}" "$tarn" ssh "$server_name" || true
else
  echo
  echo "(no local sshd could run: tarn ssh is not shown)"
fi
printf '\nThe demo ran in %s (HOME, server state); remove it when done.\n' "$demo"
