/*
 * Builds the tarn manual page as roff source for the man macros, in English or Korean. renderPage
 * puts the page together from two sources: the command tree, which gives names, help texts and
 * flags, and a fixed Words table, which gives headings, environment, files, exit statuses, JSON
 * forms and examples. The helpers each turn one kind of entry into macro lines, and free text
 * reaches the page through escape, either directly or by way of quoted and paragraphs. The tables
 * are views of string literals and are not changed once built, so the only thing that grows during
 * a run is the output string.
 */
#include "man/manpage.hpp"

#include <algorithm>
#include <vector>

#include "cli/builtins.hpp"
#include "cli/flags.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "platform/format.hpp"

namespace man {
namespace {

// One tagged entry of a section, used for environment variables, files, exit statuses and example
// command lines. It owns nothing: the views must point at text that outlives the tables, as string
// literals do.
struct Item {
  // Printed by items on the single line that follows .TP, so it must not hold a line feed; what
  // came after one would become part of the description.
  std::string_view term;
  // Goes through paragraphs, so a line feed here is a line break on the page and an empty line
  // starts a new paragraph.
  std::string_view text;
};

// A command's --json form: what it holds, and an example of it.
struct JsonForm {
  // The tables fill this type by position with three values of the same type, so two of them
  // swapped still compile. The order is command, text, example.
  std::string_view command;
  std::string_view text;
  // Printed inside .nf and .fi, so its line breaks and indentation show as they are written here.
  // It starts and ends without a line feed, because jsonForms adds those around it.
  std::string_view example;
};

// The examples are the same in every language: field names never change.
constexpr std::string_view kProfileListExample = R"json({
  "profiles": ["personal", "work"]
})json";
// One profile without a gh account and one with, so that both the null and the string form of
// gh_username are seen.
constexpr std::string_view kGhListExample = R"json({
  "profiles": [
    {"profile": "personal", "gh_username": null},
    {"profile": "work", "gh_username": "alice"}
  ]
})json";
constexpr std::string_view kBindingsExample = R"json({
  "bindings": [
    {"kind": "directory", "dir": "/home/ann/src/work", "profile": "work",
     "provider": "github", "sign": true, "guard": false, "active": true},
    {"kind": "remote", "remote": "git@github.com:acme/**",
     "urls": ["git@github.com:acme/**", "ssh://git@github.com/acme/**",
              "https://github.com/acme/**", "https://*@github.com/acme/**"],
     "profile": "work", "provider": "github", "sign": false, "guard": true,
     "active": true}
  ]
})json";
// The e-mail comes from the repository's own .git/config and differs from that of profile work,
// which is what the entry in warnings says; agree is false to match. Change these values together
// or the example contradicts itself.
constexpr std::string_view kCurrentExample = R"json({
  "name": {"value": "Ann Lee", "scope": "global",
           "origin": "file:/home/ann/.config/tarn/git/binding-4378629fee1d4e05.gitconfig"},
  "email": {"value": "ann@example.com", "scope": "local", "origin": "file:.git/config"},
  "binding": {"kind": "remote", "profile": "work", "provider": "github",
              "remote": "git@github.com:acme/**",
              "file": "/home/ann/.config/tarn/git/binding-4378629fee1d4e05.gitconfig"},
  "remote": {"name": "origin", "url": "git@github.com:acme/api.git", "host": "github.com"},
  "ssh_key": {"path": "/home/ann/.ssh/tarn_work_github", "source": "core.sshCommand"},
  "signing": {"enabled": false, "key": null},
  "guard": "on",
  "warnings": ["git commits as ann@example.com, not as profile 'work''s e-mail ann@work.example"],
  "agree": false
})json";
// The json delimiter of the raw string is needed here: the value "(diff)" contains a closing
// parenthesis followed by a quote, which would end a plain R"( literal in the middle of the
// example.
constexpr std::string_view kSyncStatusExample = R"json({
  "profile": "work",
  "in_sync": false,
  "differences": [
    {"provider": "github", "field": "user_email",
     "local": "ann@old.example", "remote": "ann@example.com"},
    {"provider": "github", "field": "ssh_private_key",
     "local": "(diff)", "remote": "(diff)"}
  ]
})json";
// The name is the saved_at time in UTC without its punctuation: 2026-12-15T14:30:00Z gives
// 20261215T143000Z, which is also the last part of path. A git_identity entry with action set
// carries a value, one with unset has none.
constexpr std::string_view kUndoListExample = R"json({
  "undo_sets": [
    {"name": "20261215T143000Z", "path": "/home/ann/.tarn/undo/20261215T143000Z",
     "saved_at": "2026-12-15T14:30:00Z",
     "files": [{"path": "/home/ann/.ssh/config", "action": "restore"},
               {"path": "/home/ann/.ssh/tarn_work_gitlab", "action": "remove"}],
     "git_identity": [{"key": "user.name", "action": "set", "value": "Ann Lee"},
                      {"key": "user.email", "action": "unset"}]}
  ]
})json";
// The three numbers at the end count the checks listed above them: one warn gives warned 1, and
// nothing failed or was skipped. An ok check is in no count and has a null fix, so a check added
// here may need a count changed too.
constexpr std::string_view kDoctorExample = R"json({
  "checks": [
    {"id": "vault_token", "status": "warn",
     "summary": "token valid for only 12m more",
     "fix": "run `tarn vault login`"},
    {"id": "config", "status": "ok",
     "summary": "/home/ann/.tarn/config.yaml: 3 servers, mode 0600",
     "fix": null}
  ],
  "failed": 0,
  "warned": 1,
  "skipped": 0
})json";

// The times agree with each other: the certificate runs from 09:00 to 17:00, and seconds_left
// 21600 is six hours, so the example is read at 11:00 UTC. Moving valid_to means working out
// seconds_left again.
constexpr std::string_view kCertStatusExample = R"json({
  "path": "/home/ann/.ssh/vault-ssh-cert.pub",
  "state": "valid",
  "usable": true,
  "passes_reuse_test": true,
  "belongs_to_key": true,
  "public_key_path": "/home/ann/.ssh/vault-ssh.pub",
  "key_id": "ann@laptop",
  "principals": ["ec2-user"],
  "valid_from": "2026-12-15T09:00:00Z",
  "valid_to": "2026-12-15T17:00:00Z",
  "seconds_left": 21600,
  "problem": null
})json";
// Keys and the PAT appear only as booleans ending in _set, and the key only by a shortened
// fingerprint. This keeps the promise of jsonIntro that no key, token or PAT body is printed.
constexpr std::string_view kProfileShowExample = R"json({
  "profile": "work",
  "path": "secret/tarn-cli/git/work",
  "providers": [
    {"provider": "github", "user_name": "Ann Lee",
     "user_email": "ann@example.com", "ssh_alias": "github-work",
     "ssh_host": "github.com", "ssh_login": "git",
     "ssh_key_type": "ed25519",
     "ssh_key_fingerprint": "SHA256:2aq0...Vw",
     "ssh_private_key_set": true, "ssh_public_key_set": true,
     "gh_username": "ann-work", "pat_set": true,
     "other_fields": []}
  ]
})json";
// The second entry is a backup that could not be read: it has name and error and none of the other
// fields, as the text beside this example in the tables says.
constexpr std::string_view kBackupsExample = R"json({
  "backups": [
    {"name": "default", "made": "2026-12-15T14:36:05Z", "hosts": 4,
     "keys": 2, "user_name": "Ann Lee", "user_email": "ann@example.com"},
    {"name": "laptop", "error": "failed to load backup: ..."}
  ]
})json";

// The page's own words, in each language.
struct Words {
  // The tables in wordsFor name these members with designated initialisers, which C++ accepts only
  // in declaration order, so moving a member here means moving it in both tables. A member left
  // out of a table compiles and stays empty, which would give a section with an empty heading.
  std::string_view name, synopsis, description, commands, options, environment, filesTitle, exitStatus, seeAlso;
  // commandWord and flagsWord are also arguments of .RI in the synopsis, so each must be one word
  // without blanks; a blank would add an argument and shift which parts are italic.
  std::string_view commandWord, flagsWord, flagsOf, jsonTitle, jsonIntro, examplesTitle;
  // The lists are printed in the order they are written, without sorting, unlike flags.
  std::vector<Item> env;
  std::vector<Item> files;
  std::vector<Item> exit;
  std::vector<JsonForm> json;
  std::vector<Item> examples;  // a command line, and what it does
};

// Both tables are built on the first call that reaches them and kept until the program ends, so
// the returned reference stays good for the whole rendering and later calls cost only the
// comparison at the end.
const Words& wordsFor(std::string_view lang) {
  // Every list here has the same terms in the same order as its Korean counterpart below. The
  // compiler does not compare the two, so an entry added to one table only is simply absent from
  // the page in the other language.
  static const Words en{
      .name = "NAME",
      .synopsis = "SYNOPSIS",
      .description = "DESCRIPTION",
      .commands = "COMMANDS",
      .options = "OPTIONS",
      .environment = "ENVIRONMENT",
      .filesTitle = "FILES",
      .exitStatus = "EXIT STATUS",
      .seeAlso = "SEE ALSO",
      .commandWord = "command",
      .flagsWord = "flags",
      .flagsOf = "Flags:",
      .jsonTitle = "JSON OUTPUT",
      .jsonIntro =
          "With --json these commands print one JSON document on standard output and nothing else (no "
          "colour, no progress line, no output of the programs they run); errors stay on standard error "
          "with the exit status of the text form. Field names are snake_case; a field is never renamed "
          "or removed, only new ones added. No private key, token, PAT or certificate body appears.",
      .examplesTitle = "EXAMPLES",
      .env =
          {
              {"VAULT_ADDR",
               "Address of the Vault server. When unset or empty, the address of ~/.tarn/config.yaml is "
               "used, else the address built into tarn. tarn ssh, tarn cert, tarn vault login and tarn "
               "vault status always use the configuration file's address; tarn doctor warns when the two "
               "differ, and tarn vault status names the address it used."},
              {"BAO_ADDR",
               "Set by tarn to the same address wherever it sets VAULT_ADDR: OpenBao's client reads it "
               "first."},
              {"TARN_VAULT_CLIENT",
               "The Vault client program to run: an absolute path, or a name looked up in PATH. When unset "
               "or empty, vault is run, or bao (OpenBao's client, which takes the same commands) when PATH "
               "has no vault. tarn vault status names the program it runs."},
              {"TARN_VAULT_PARALLEL",
               "How many Vault calls may be in flight at once (1 to 64; default 8): client runs, or HTTP "
               "requests on one connection."},
              {"TARN_VAULT_TRANSPORT",
               "How Vault is reached: auto (the default: tarn's own requests to Vault's HTTP API, unless a "
               "setting only the client program implements is set, such as VAULT_AGENT_ADDR, a unix:// "
               "address, VAULT_MAX_RETRIES), http (the same, refusing such a setting by name) or client "
               "(every call runs the client program). Wins over vault_transport in ~/.tarn/config.yaml. "
               "tarn vault login and tarn vault status always run the client. Over HTTP the token is found "
               "where the client finds it (BAO_TOKEN, VAULT_TOKEN, its token helper, ~/.vault-token) and "
               "the client's settings are read (VAULT_CACERT, VAULT_CAPATH, VAULT_CLIENT_CERT, "
               "VAULT_CLIENT_KEY, VAULT_SKIP_VERIFY, VAULT_TLS_SERVER_NAME, VAULT_NAMESPACE, "
               "VAULT_CLIENT_TIMEOUT; BAO_ first for OpenBao's client)."},
              {"TARN_DEBUG",
               "When set to anything but empty or 0, one line on standard error for each program run and each "
               "Vault call: what was run or asked, how it ended, how long it took. Tokens, keys, PATs and "
               "certificate bodies are shown as ***."},
              {"LANG", "Help texts and messages are in Korean when the value begins with \"ko\", else in English."},
              {"HOME",
               "The home directory under which the configuration file, the SSH directory and its files are "
               "found."},
              {"TMPDIR",
               "Directory for the downloads of tarn update; /tmp when unset or empty. No secret is ever "
               "written there."},
              {"HTTPS_PROXY, https_proxy", "Proxy for the HTTPS requests of tarn update and of Vault calls."},
              {"HTTP_PROXY, http_proxy", "Proxy for Vault calls to an http:// address (never for loopback)."},
              {"NO_PROXY, no_proxy", "Hosts reached without the proxy."},
              {"PATH", "Where vault (or bao), git, gh, ssh and kubectl are found."},
              {"NO_COLOR",
               "Any non-empty value turns colour off (the dry-run diffs, the status words of tarn doctor)."},
              {"TERM", "The value dumb turns colour off. Colour is only ever shown on a terminal."},
          },
      .files =
          {
              {"~/.tarn/config.yaml",
               "Vault address and server list, written by tarn init (mode 0600); vault_transport (auto, http "
               "or client) as TARN_VAULT_TRANSPORT, which wins."},
              {"~/.tarn/undo/",
               "What tarn git profile set, tarn git sync pull and tarn git restore replaced, one folder per run "
               "named by its UTC time (mode 0700; the latest 10 are kept), put back by tarn git undo."},
              {"~/.ssh/config",
               "OpenSSH client configuration; applying a profile writes one host block for each "
               "provider."},
              {"~/.ssh/tarn_PROFILE_PROVIDER, ~/.ssh/tarn_PROFILE_PROVIDER.pub",
               "Key pair of a provider of a profile, written when the profile is applied."},
              {"~/.ssh/vault-ssh, ~/.ssh/vault-ssh.pub",
               "The key pair that tarn ssh has signed and connects with; made (ed25519) by tarn cert renew or tarn "
               "ssh-config install when neither file exists."},
              {"~/.ssh/vault-ssh-cert.pub",
               "The certificate signed by Vault, rewritten by tarn ssh and tarn cert renew, and by tarn cert ensure "
               "when it no longer passes the reuse test."},
              {"~/.tarn/ssh_config",
               "Host blocks of the configured servers, written by tarn ssh-config install and tarn init; "
               "~/.ssh/config includes it between two marker comments until tarn ssh-config remove."},
          },
      .exit =
          {
              {"0", "Success, including help and version output."},
              {"1",
               "The command failed, an argument or flag was refused, or the command is unknown; a message on "
               "standard error says why."},
          },
      .json =
          {
              {"tarn git profile list --json", "The profiles stored in Vault, as listed.", kProfileListExample},
              {"tarn gh list --json", "Each profile and its gh account; null when none is set.", kGhListExample},
              {"tarn git profile bindings --json",
               "Each binding, by directory or by remote (with the URL patterns it matches), its profile and provider, "
               "whether commits are signed and guarded, and whether the global git configuration includes the "
               "binding.",
               kBindingsExample},
              {"tarn git profile current --json",
               "The name and e-mail git commits with here and where each is set (null when not set), the binding "
               "or applied profile behind them, the remote, the key ssh offers, signing, the guard (\"on\", "
               "\"off\" or \"overridden\" by the repository's own core.hooksPath) and the warnings; exit status 1 "
               "when there is one.",
               kCurrentExample},
              {"tarn git sync status PROFILE --json",
               "Whether the machine and Vault hold the same profile, and each field that differs; keys and tokens "
               "show only as \"(diff)\".",
               kSyncStatusExample},
              {"tarn doctor --json",
               "Every check in order: its id, status (ok, warn, fail or skip), what it found, and the fix (null "
               "when ok); then the number of failed, warned and skipped checks. Exit status 1 when one failed.",
               kDoctorExample},
              {"tarn cert status --json",
               "The SSH certificate: its state (valid, ends_soon, missing, expired, other_key, ...), whether it can "
               "be used and passes the reuse test, whether it certifies ~/.ssh/vault-ssh.pub, its key id, "
               "principals and validity (valid_to and seconds_left null when it never expires), and the problem "
               "(null when usable). Exit status 1 when it cannot be used.",
               kCertStatusExample},
              {"tarn git profile show PROFILE --json",
               "Each provider of the profile: identity, SSH alias, host and login, key type and fingerprint, "
               "whether a private key, a public key and a PAT are set, the gh user, and the names of other "
               "fields; a field not stored is null.",
               kProfileShowExample},
              {"tarn git backups --json",
               "Each backup kept in Vault: its name, when it was made (null for a backup of the earlier layout), "
               "the number of SSH hosts and keys, and the git identity; a backup that cannot be read has only "
               "its name and the error, and makes the exit status 1.",
               kBackupsExample},
              {"tarn git undo --list --json",
               "The kept undo sets, newest first: each one's name, folder, time saved, the files it would put back "
               "(restore) or remove, and the git identity settings it would set or unset.",
               kUndoListExample},
          },
      .examples =
          {
              {"tarn init", "Fetch the server list from Vault into ~/.tarn/config.yaml (once, and after a change)."},
              {"tarn ssh-config install", "Let plain ssh, scp, rsync and git reach the servers with the certificate."},
              {"ssh web1", "Connect to a configured server; the certificate is renewed when it is needed."},
              {"tarn git profile show work", "See what the profile work stores in Vault, without its secrets."},
              {"tarn git profile set work --dry-run", "See what applying the profile work would change."},
              {"tarn git profile bind work ~/src/work -p github",
               "Commit as work's GitHub identity in every repository under ~/src/work."},
              {"tarn git backups", "List the backups kept in Vault; tarn git restore NAME puts one back."},
              {"tarn doctor", "Check the whole setup and say how to fix what is wrong."},
              {"TARN_DEBUG=1 tarn git profile set work", "See every program and Vault call it makes."},
          },
  };
  // The JSON examples are the same constants as in the English table; only the words around them
  // are translated. commandWord and flagsWord stay in English, so the synopsis reads [command]
  // [flags] on both pages.
  static const Words ko{
      .name = "이름",
      .synopsis = "사용법",
      .description = "설명",
      .commands = "명령",
      .options = "옵션",
      .environment = "환경 변수",
      .filesTitle = "파일",
      .exitStatus = "종료 상태",
      .seeAlso = "관련 항목",
      .commandWord = "command",
      .flagsWord = "flags",
      .flagsOf = "플래그:",
      .jsonTitle = "JSON 출력",
      .jsonIntro =
          "--json을 주면 이 명령들은 표준 출력에 JSON 문서 하나만 출력한다 (색, 진행 줄, 실행한 "
          "프로그램의 출력 없음). 오류는 표준 오류에 나오며 종료 상태는 텍스트 형식과 같다. 필드 이름은 "
          "snake_case이며, 필드는 이름이 바뀌거나 없어지지 않고 새 필드만 더해진다. 개인 키, 토큰, PAT, "
          "인증서 본문은 나오지 않는다.",
      .examplesTitle = "예",
      .env =
          {
              {"VAULT_ADDR",
               "Vault 서버 주소. 설정되지 않거나 비어 있으면 ~/.tarn/config.yaml의 주소를, 그것도 없으면 "
               "tarn에 내장된 주소를 쓴다. tarn ssh, tarn cert, tarn vault login, tarn vault status는 "
               "항상 설정 파일의 주소를 쓴다. 두 주소가 다르면 tarn doctor가 경고하고, tarn vault status는 "
               "사용한 주소를 알려 준다."},
              {"BAO_ADDR",
               "tarn이 VAULT_ADDR을 설정하는 곳마다 같은 주소로 설정한다. OpenBao 클라이언트는 이 값을 먼저 "
               "읽는다."},
              {"TARN_VAULT_CLIENT",
               "실행할 Vault 클라이언트 프로그램. 절대 경로나 PATH에서 찾을 이름. 설정되지 않거나 비어 "
               "있으면 vault를, PATH에 vault가 없으면 bao(같은 명령을 받는 OpenBao 클라이언트)를 실행한다. "
               "tarn vault status는 실행하는 프로그램을 알려 준다."},
              {"TARN_VAULT_PARALLEL",
               "동시에 진행할 수 있는 Vault 호출 수 (1부터 64까지, 기본값 8): 클라이언트 실행, 또는 한 연결 위의 "
               "HTTP 요청."},
              {"TARN_VAULT_TRANSPORT",
               "Vault에 닿는 방법: auto(기본값: Vault HTTP API로 tarn이 직접 요청한다. 단 VAULT_AGENT_ADDR, "
               "unix:// 주소, VAULT_MAX_RETRIES처럼 클라이언트 프로그램만 지원하는 설정이 있으면 클라이언트를 "
               "쓴다), http(같지만 그런 설정이 있으면 그 이름을 대며 거부한다), client(모든 호출이 클라이언트 "
               "프로그램을 실행한다). ~/.tarn/config.yaml의 vault_transport보다 우선한다. tarn vault login과 "
               "tarn vault status는 언제나 클라이언트를 실행한다. HTTP에서는 클라이언트가 찾는 곳에서 토큰을 "
               "찾고(BAO_TOKEN, VAULT_TOKEN, 토큰 헬퍼, ~/.vault-token) 클라이언트의 설정을 읽는다"
               "(VAULT_CACERT, VAULT_CAPATH, VAULT_CLIENT_CERT, VAULT_CLIENT_KEY, VAULT_SKIP_VERIFY, "
               "VAULT_TLS_SERVER_NAME, VAULT_NAMESPACE, VAULT_CLIENT_TIMEOUT; OpenBao 클라이언트는 BAO_ 먼저)."},
              {"TARN_DEBUG",
               "비어 있지 않고 0이 아니면, 실행하는 프로그램과 Vault 호출마다 표준 오류에 한 줄: 무엇을 실행하거나 "
               "물었는지, 어떻게 끝났는지, 걸린 시간. 토큰, 키, PAT, 인증서 본문은 ***로 나온다."},
              {"LANG", "값이 \"ko\"로 시작하면 도움말과 메시지가 한국어로, 아니면 영어로 나온다."},
              {"HOME", "설정 파일, SSH 디렉터리와 그 파일들을 찾는 홈 디렉터리."},
              {"TMPDIR",
               "tarn update의 다운로드를 두는 디렉터리. 설정되지 않거나 비어 있으면 /tmp. 비밀은 절대 "
               "이곳에 쓰지 않는다."},
              {"HTTPS_PROXY, https_proxy", "tarn update와 Vault 호출의 HTTPS 요청에 쓰는 프록시."},
              {"HTTP_PROXY, http_proxy", "http:// 주소로 가는 Vault 호출의 프록시 (루프백은 제외)."},
              {"NO_PROXY, no_proxy", "프록시 없이 접속하는 호스트."},
              {"PATH", "vault(또는 bao), git, gh, ssh, kubectl을 찾는 경로."},
              {"NO_COLOR", "비어 있지 않은 값이면 색을 끈다 (dry-run의 diff, tarn doctor의 상태 단어)."},
              {"TERM", "값이 dumb이면 색을 끈다. 색은 터미널에만 나온다."},
          },
      .files =
          {
              {"~/.tarn/config.yaml",
               "Vault 주소와 서버 목록. tarn init이 쓴다 (모드 0600). vault_transport(auto, http, client)는 "
               "TARN_VAULT_TRANSPORT와 같은 뜻이며 환경 변수가 우선한다."},
              {"~/.tarn/undo/",
               "tarn git profile set, tarn git sync pull, tarn git restore가 바꾼 것. 실행마다 UTC 시각 이름의 폴더 "
               "하나 (모드 0700, 최근 10개 보관). tarn git undo가 되돌린다."},
              {"~/.ssh/config", "OpenSSH 클라이언트 설정. 프로필을 적용하면 제공자마다 호스트 블록 하나를 쓴다."},
              {"~/.ssh/tarn_PROFILE_PROVIDER, ~/.ssh/tarn_PROFILE_PROVIDER.pub",
               "프로필의 제공자별 키 페어. 프로필을 적용할 때 쓴다."},
              {"~/.ssh/vault-ssh, ~/.ssh/vault-ssh.pub",
               "tarn ssh가 서명받아 접속에 쓰는 키 페어. 두 파일이 모두 없으면 tarn cert renew나 tarn ssh-config "
               "install이 (ed25519로) 만든다."},
              {"~/.ssh/vault-ssh-cert.pub",
               "Vault가 서명한 인증서. tarn ssh와 tarn cert renew가 다시 쓰고, 재사용 검사를 통과하지 못하면 tarn "
               "cert ensure도 다시 쓴다."},
              {"~/.tarn/ssh_config",
               "설정된 서버의 호스트 블록. tarn ssh-config install과 tarn init이 쓰며, tarn ssh-config remove 전까지 "
               "~/.ssh/config가 두 표시 주석 사이에서 포함한다."},
          },
      .exit =
          {
              {"0", "성공. 도움말과 버전 출력도 포함."},
              {"1",
               "명령이 실패했거나, 인자나 플래그가 거부되었거나, 알 수 없는 명령이다. 이유는 표준 오류에 "
               "나온다."},
          },
      .json =
          {
              {"tarn git profile list --json", "Vault에 저장된 프로필 목록.", kProfileListExample},
              {"tarn gh list --json", "프로필마다 gh 계정. 없으면 null.", kGhListExample},
              {"tarn git profile bindings --json",
               "디렉터리 또는 원격(맞추는 URL 패턴 포함) 연결마다 프로필, 제공자, 커밋 서명과 검사 여부, 전역 git "
               "설정이 "
               "연결을 포함하는지 여부.",
               kBindingsExample},
              {"tarn git profile current --json",
               "이곳에서 git이 커밋에 쓰는 이름과 이메일과 각 값이 설정된 곳(설정되지 않았으면 null), 그 뒤의 연결 "
               "또는 적용한 "
               "프로필, 원격, ssh가 제시하는 키, 서명, 검사(\"on\", \"off\", 저장소 자체의 core.hooksPath로 인한 "
               "\"overridden\"), 경고. 경고가 있으면 상태 1.",
               kCurrentExample},
              {"tarn git sync status PROFILE --json",
               "이 컴퓨터와 Vault의 프로필이 같은지, 다른 필드마다 그 값. 키와 토큰은 \"(diff)\"로만 나온다.",
               kSyncStatusExample},
              {"tarn doctor --json",
               "점검마다 순서대로 id, status (ok, warn, fail, skip), 찾은 내용, 해결 방법 (정상이면 null). 이어서 "
               "실패, 경고, 생략한 점검의 수. 실패한 점검이 있으면 종료 상태는 1이다.",
               kDoctorExample},
              {"tarn cert status --json",
               "SSH 인증서: 상태 (valid, ends_soon, missing, expired, other_key 등), 쓸 수 있는지와 재사용 검사를 "
               "통과하는지, ~/.ssh/vault-ssh.pub의 인증서인지, 키 id, principal, 유효 기간 (만료되지 않으면 "
               "valid_to와 seconds_left는 null), 문제 (쓸 수 있으면 null). 쓸 수 없으면 종료 상태는 1이다.",
               kCertStatusExample},
              {"tarn git profile show PROFILE --json",
               "프로필의 제공자마다 신원, SSH 별칭·호스트·로그인, 키 종류와 지문, 개인 키·공개 키·PAT 설정 여부, gh "
               "사용자, 그 밖의 필드 이름. 저장되지 않은 필드는 null.",
               kProfileShowExample},
              {"tarn git backups --json",
               "Vault에 보관된 백업마다 이름, 만든 시각 (이전 형식의 백업은 null), SSH 호스트와 키의 수, git 신원. "
               "읽을 수 없는 백업은 이름과 오류만 있고 종료 상태를 1로 한다.",
               kBackupsExample},
              {"tarn git undo --list --json",
               "보관된 되돌리기 저장본, 최신순: 각각의 이름, 폴더, 저장한 시각, 되돌리거나(restore) 지울(remove) "
               "파일, 설정하거나 해제할 git 신원 설정.",
               kUndoListExample},
          },
      .examples =
          {
              {"tarn init", "Vault에서 서버 목록을 ~/.tarn/config.yaml로 가져온다 (처음 한 번, 그리고 바뀐 뒤)."},
              {"tarn ssh-config install", "일반 ssh, scp, rsync, git이 인증서로 서버에 접속하게 한다."},
              {"ssh web1", "설정된 서버에 접속한다. 인증서는 필요할 때 갱신된다."},
              {"tarn git profile show work", "프로필 work가 Vault에 저장한 내용을 비밀 없이 본다."},
              {"tarn git profile set work --dry-run", "프로필 work를 적용하면 무엇이 바뀌는지 본다."},
              {"tarn git profile bind work ~/src/work -p github",
               "~/src/work 아래 모든 저장소에서 work의 GitHub 신원으로 커밋한다."},
              {"tarn git backups", "Vault에 보관된 백업 목록을 본다. tarn git restore NAME으로 되돌린다."},
              {"tarn doctor", "전체 설정을 점검하고 고칠 방법을 알려 준다."},
              {"TARN_DEBUG=1 tarn git profile set work", "실행하는 모든 프로그램과 Vault 호출을 본다."},
          },
  };
  // Only the exact value ko selects Korean. A locale such as ko_KR.UTF-8 gives the English table,
  // so the caller must already have reduced it to a language code.
  return lang == "ko" ? ko : en;
}

// Quoted argument of a macro line.
std::string quoted(std::string_view text) {
  // The quotes make a text with blanks one macro argument: EXIT STATUS would otherwise reach .SH
  // as two. The text must be a single line, since a line feed is passed through and would end the
  // macro line.
  std::string out = "\"";
  // A double quote inside the argument would close it, so it becomes \(dq. This has to come after
  // escape: done before, the backslash of \(dq would itself be turned into \e. For example, a-"b"
  // becomes "a\-\(dqb\(dq".
  for (char c : escape(text)) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
  return out + "\"";
}

// Paragraphs of a help text: lines kept apart as in --help, an empty line
// starting a new paragraph.
std::string paragraphs(std::string_view text) {
  // Kept as a string of its own because the line views in the loop point into it.
  std::string body = cli::trimTrailingSpace(text);
  std::string out;
  // first holds back the break before the first printed line, so empty lines at the top add
  // nothing. newParagraph remembers that an empty line was passed, and however many there were in
  // a row they give one .PP.
  bool first = true, newParagraph = false;
  size_t start = 0;
  // Uses <= so that an empty body, or one ending in a line feed, is still looked at once as an
  // empty last line; substr at exactly size() is allowed and gives an empty view. An empty text
  // therefore returns an empty string.
  while (start <= body.size()) {
    size_t nl = body.find('\n', start);
    std::string_view line =
        std::string_view(body).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // A line of only blanks and tabs counts as empty. It is never copied to the output; it only
    // changes which macro goes before the next line with text.
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      newParagraph = true;
    } else {
      // Roff joins neighbouring text lines into one filled paragraph, so .br is what keeps them
      // apart. For example, the lines A, B, an empty line and C become A, .br, B, .PP, C.
      if (!first) out += newParagraph ? ".PP\n" : ".br\n";
      // The indentation is removed because roff breaks the line and indents at a leading blank.
      // Stripping comes before escape, so a dot that was behind blanks and now begins the line
      // still gets its guard.
      out += escape(line.substr(line.find_first_not_of(" \t"))) + "\n";
      first = false;
      newParagraph = false;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// Example: a string flag named dry-run with shorthand n gives \fB\-n\fR, \fB\-\-dry\-run\fR
// \fIstring\fR. A zero shorthand means there is none, and a kind other than the two tested below
// gets no value word after the name.
std::string flagTerm(const cli::Flag& f) {
  std::string out;
  if (f.shorthand) out += "\\fB\\-" + escape(std::string(1, f.shorthand)) + "\\fR, ";
  out += "\\fB\\-\\-" + escape(f.name) + "\\fR";
  if (f.kind == cli::FlagKind::kString) out += " \\fIstring\\fR";
  if (f.kind == cli::FlagKind::kStringList) out += " \\fIstrings\\fR";
  return out;
}

// With withHelp false the flag named help is left out, which keeps it from being repeated under
// every command. The flags must outlive the call only, as the result holds copies of the text.
std::string flagList(const std::vector<cli::Flag>& flags, bool withHelp) {
  std::vector<const cli::Flag*> sorted;
  // Pointers are collected so that sorting neither copies the flags nor touches the command's own
  // order.
  for (const auto& f : flags)
    if (withHelp || f.name != "help") sorted.push_back(&f);
  // Sorted by long name, whatever the shorthand; being stable, it leaves flags of equal name in
  // the order they were declared, so the page comes out the same on each build.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const cli::Flag* a, const cli::Flag* b) { return a->name < b->name; });
  std::string out;
  for (const cli::Flag* f : sorted) {
    // The default is added to the usage before it is split into lines, so it stands at the end of
    // the last one. It is shown only for string flags whose default is not empty; defaults of list
    // flags are not printed.
    std::string usage = f->usage.str();
    if (f->kind == cli::FlagKind::kString && !f->defaultValue.empty())
      usage += " (default " + platform::quote(f->defaultValue) + ")";
    out += ".TP\n" + flagTerm(*f) + "\n" + paragraphs(usage);
  }
  return out;
}

// Each form's command, what it holds, and its example kept as written.
std::string jsonForms(const Words& w) {
  // The introduction comes before the first .TP, so it is set as ordinary text of the section and
  // not as part of an entry.
  std::string out = paragraphs(w.jsonIntro);
  for (const auto& form : w.json) {
    out += ".TP\n\\fB" + escape(form.command) + "\\fR\n" + paragraphs(form.text);
    // .PP ends the tagged paragraph, .RS indents the block and .nf turns off filling, so the JSON
    // keeps its lines. The example still needs escape, and since it ends without a line feed one
    // is added, as .fi must begin a line to be read as a macro.
    out += ".PP\n.RS\n.nf\n" + escape(form.example) + "\n.fi\n.RE\n";
  }
  return out;
}

// boldTerm chooses bold for things typed or seen literally, such as variables and commands, and
// italic for file names. The \fR after the term returns to roman, or the font would run on into
// the description.
std::string items(const std::vector<Item>& list, bool boldTerm) {
  std::string out;
  for (const auto& i : list)
    out += ".TP\n" + std::string(boldTerm ? "\\fB" : "\\fI") + escape(i.term) + "\\fR\n" + paragraphs(i.text);
  return out;
}

// Walks the tree depth first and appends to out: each command comes directly before its own
// subcommands. The sections are all .SS whatever the depth, so the full path in the heading is
// what shows where a command belongs.
void commandSections(const cli::Command& cmd, const Words& w, std::string& out) {
  for (const cli::Command* child : cli::listedChildren(cmd)) {
    // Skips before the recursion below, so the subcommands of a hidden command are left off the
    // page with it.
    if (child->hidden) continue;
    // A command that can be run shows its use line behind the path of its parent: use "set
    // PROFILE" under tarn git profile gives tarn git profile set PROFILE. It needs parent to be
    // set. A command without a handler only groups others, so it shows its own path and then the
    // word command.
    std::string line = child->handler ? child->parent->path() + " " + child->use : child->path();
    if (!child->handler) line += " " + std::string(w.commandWord);
    // The line is put together from plain text above, because quoted escapes it as a whole;
    // escaping a part earlier would escape it twice.
    out += ".SS " + quoted(line) + "\n";
    out += paragraphs((child->longHelp.empty() ? child->shortHelp : child->longHelp).view());
    // True when there is a flag besides help, the same test flagList makes when withHelp is false.
    // Without it a command having only help would get the flags heading with nothing beneath.
    bool ownFlags = false;
    for (const auto& f : child->flags) ownFlags = ownFlags || f.name != "help";
    // .PP leaves the indentation of whatever the help text ended with, and .RE closes .RS so that
    // the margin is back in place for the next command.
    if (ownFlags) out += ".PP\n" + escape(w.flagsOf) + "\n.RS\n" + flagList(child->flags, false) + ".RE\n";
    commandSections(*child, w, out);
  }
}

}  // namespace

// Makes plain text safe to place in roff source, one character at a time. Example: the two lines
// -p and .x\y become \-p and \&.x\ey. Bytes of Korean text pass unchanged, since in UTF-8 they
// never equal the ASCII characters tested here. Apply it once only: a second pass would turn the
// backslashes it wrote into \e.
std::string escape(std::string_view text) {
  std::string out;
  // Starts true because the caller often puts the result at the beginning of a line. Where it
  // lands in the middle of one, the extra \& prints nothing and takes no width.
  bool lineStart = true;
  for (char c : text) {
    // A dot or an apostrophe at the start of a line marks a roff request, so such a text line
    // would be run or dropped instead of printed. The \& in front makes it ordinary text.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // A backslash begins a roff escape, so it is written as \e. A bare hyphen may be set as a
    // typographic hyphen, which breaks copying and searching for options such as --json; \- keeps
    // it a minus.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// lang picks only the Words table. The help texts come from the command tree through view() and
// str(), which are not told lang, so the caller has to see that both are in the same language.
std::string renderPage(cli::Command& root, std::string_view lang, std::string_view date) {
  const Words& w = wordsFor(lang);
  // These two calls come before anything reads root, so that commands and flags they put into the
  // tree also reach the COMMANDS and OPTIONS sections.
  cli::installBuiltins(root, {});
  cli::addDefaultFlags(root);
  std::string name = root.name();
  std::string upper;
  // Changes ASCII letters only and does not depend on the locale: t is 116, and 116 - 97 + 65 is
  // 84, which is T. So tarn becomes TARN, the usual form of a title in .TH.
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

  std::string out;
  // A line beginning with .\" is a roff comment: it is seen by someone opening the file but not on
  // the page.
  out += ".\\\" Written from the command tree by the build; edits are lost.\n";
  // The arguments are title, manual section, date, and the program with its version. Each free
  // text is quoted, so a blank within it does not shift the ones that follow; the date is printed
  // as given, without a check.
  out += ".TH " + quoted(upper) + " 1 " + quoted(date) + " " + quoted(name + " " + root.version) + "\n";
  // The form of name, \- and a short description on one line is what whatis and apropos index, so
  // the separator must stay as it is.
  out += ".SH " + quoted(w.name) + "\n" + escape(name) + " \\- " + escape(root.shortHelp.view()) + "\n";
  out += ".SH " + quoted(w.synopsis) + "\n";
  // .RI sets its arguments in turn in roman and italic and joins them without blanks, so the three
  // arguments [ command ] print as [command] with only the word in italics.
  out += ".B " + escape(name) + "\n.RI [ " + escape(w.commandWord) + " ]\n.RI [ " + escape(w.flagsWord) + " ]\n";
  // The long help is used when there is one, otherwise the short one, the same choice
  // commandSections makes for the subcommands.
  out += ".SH " + quoted(w.description) + "\n" +
         paragraphs((root.longHelp.empty() ? root.shortHelp : root.longHelp).view());
  out += ".SH " + quoted(w.commands) + "\n";
  commandSections(root, w, out);
  // Here help is kept, so a help flag of the root command is described in this section while the
  // sections of the subcommands leave theirs out.
  out += ".SH " + quoted(w.options) + "\n" + flagList(root.flags, true);
  out += ".SH " + quoted(w.environment) + "\n" + items(w.env, true);
  out += ".SH " + quoted(w.filesTitle) + "\n" + items(w.files, false);
  out += ".SH " + quoted(w.exitStatus) + "\n" + items(w.exit, true);
  out += ".SH " + quoted(w.jsonTitle) + "\n" + jsonForms(w);
  out += ".SH " + quoted(w.examplesTitle) + "\n" + items(w.examples, true);
  out += ".SH " + quoted(w.seeAlso) + "\n";
  // .BR prints the name in bold and the section with its comma in roman, joined without a blank. A
  // name added at the end needs a comma put after the one that was last.
  out += ".BR vault (1),\n.BR bao (1),\n.BR ssh (1),\n.BR git (1),\n.BR gh (1),\n.BR kubectl (1)\n";
  return out;
}

}  // namespace man
