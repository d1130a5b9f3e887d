"""The command line as users see it: dispatch, help, version, parser errors,
suggestions and the shell completion scripts."""
import os
import shutil
import socket
import subprocess
import time

import harness
import real_vault

ROOT_USAGE = """Usage:
  tarn [command]

Available Commands:
  cert        {cert}
  completion  Generate the autocompletion script for the specified shell
  doctor      {doctor}
  gh          {gh}
  git         {git}
  help        Help about any command
  init        {init}
  k8s         {k8s}
  ssh         {ssh}
  ssh-config  {ssh_config}
  update      {update}
  vault       {vault}

Flags:
  -h, --help      help for tarn
  -v, --version   version for tarn

Use "tarn [command] --help" for more information about a command.
"""

ROOT_USAGE_EN = ROOT_USAGE.format(
    cert="Show, renew and keep valid the Vault-signed SSH certificate",
    doctor="Check the setup and say how to fix what is wrong",
    ssh_config="Let plain ssh, scp, sftp, rsync and git reach the servers",
    gh="GitHub CLI account management", git="Git configuration commands", init="Initialize tarn CLI configuration",
    k8s="Kubernetes commands", ssh="SSH connect to server", update="Update tarn CLI to the latest version",
    vault="Vault commands")

ROOT_HELP_EN = ("CLI tool for managing Kestrow infrastructure.\n\n"
                "Supports SSH access, Vault management, and Kubernetes context switching.\n\n" + ROOT_USAGE_EN)

ROOT_HELP_KO = ("Kestrow 인프라를 관리하기 위한 CLI 도구.\n\n"
                "SSH 접속, Vault 관리, Kubernetes 컨텍스트 전환 등을 지원한다.\n\n"
                + ROOT_USAGE.format(cert="Vault가 서명한 SSH 인증서 확인, 갱신, 유지",
                                    doctor="설정을 점검하고 잘못된 것을 고치는 방법을 알려준다",
                                    ssh_config="일반 ssh, scp, sftp, rsync, git으로 서버에 접속",
                                    gh="GitHub CLI 계정 관리", git="Git 설정 관리 명령어", init="tarn CLI 설정 초기화",
                                    k8s="Kubernetes 관련 명령어", ssh="서버에 SSH 접속",
                                    update="tarn CLI를 최신 버전으로 업데이트", vault="Vault 관련 명령어"))

SSH_USAGE = """Usage:
  tarn ssh [server] [flags]

Flags:
  -h, --help    help for ssh
  -r, --reuse   Reuse the current certificate while it stays valid; sign only when needed
"""

GENERATE_USAGE = """Usage:
  tarn git ssh generate <profile> <provider> [flags]

Flags:
  -h, --help          help for generate
  -t, --type string   Key type: ed25519, rsa, rsa-2048 (default "ed25519")
"""

PUSH_USAGE = """Usage:
  tarn git sync push <profile> [flags]

Flags:
  -h, --help               help for push
  -p, --provider strings   Providers to push (e.g., github,gitlab)
"""

# The flag usage texts come from the message catalogue; the parser's own texts stay English.
GENERATE_USAGE_KO = GENERATE_USAGE.replace("Key type:", "키 유형:")
SSH_USAGE_KO = SSH_USAGE.replace("Reuse the current certificate while it stays valid; sign only when needed",
                                 "현재 인증서가 유효한 동안 다시 사용하고, 필요할 때만 서명한다")
PUSH_USAGE_KO = PUSH_USAGE.replace("Providers to push (e.g., github,gitlab)", "푸시할 제공자 (예: github,gitlab)")

PROFILE_USAGE = """Usage:
  tarn git profile [command]

Available Commands:
  bind        Use a profile's identity in the repositories under a directory or with a matching remote
  bindings    List the directories and remotes bound to profiles
  current     Show which identity git commits with here, and why
  delete      Delete a profile from Vault
  list        List Git profiles in Vault
  set         Activate a Git profile
  show        Show what a profile stores in Vault (never its keys or PAT)
  unbind      Remove a directory's or a remote's profile binding

Flags:
  -h, --help   help for profile

Use "tarn git profile [command] --help" for more information about a command.
"""

BACKUP_USAGE = """Usage:
  tarn git backup [profile] [flags]

Flags:
  -h, --help   help for backup
"""

GIT_USAGE = """Usage:
  tarn git [command]

Available Commands:
  backup      {backup}
  backups     {backups}
  pat         {pat}
  profile     {profile}
  restore     {restore}
  ssh         {ssh}
  sync        {sync}
  undo        {undo}

Flags:
  -h, --help   help for git

Use "tarn git [command] --help" for more information about a command.
"""

GIT_HELP_EN = "Manage Git profiles and sync secrets with Vault\n\n" + GIT_USAGE.format(
    backup="Backup all SSH and Git settings", backups="List the backups kept in Vault", pat="PAT management", profile="Git profile operations",
    restore="Restore SSH and Git settings from backup", ssh="SSH key operations", sync="Sync Git settings with Vault",
    undo="Put back what the last set, pull or restore changed")

GIT_HELP_KO = "Git 프로필을 관리하고 Vault와 시크릿을 동기화한다\n\n" + GIT_USAGE.format(
    backup="모든 SSH와 Git 설정을 백업", backups="Vault에 보관된 백업 목록 보기", pat="PAT 관리", profile="Git 프로필 작업", restore="백업에서 SSH와 Git 설정을 복원",
    ssh="SSH 키 작업", sync="Git 설정을 Vault와 동기화", undo="마지막 set, pull, restore가 바꾼 것을 되돌림")

VAULT_HELP_EN = """Vault commands

Usage:
  tarn vault [command]

Available Commands:
  login       Vault OIDC login
  status      Check Vault status

Flags:
  -h, --help   help for vault

Use "tarn vault [command] --help" for more information about a command.
"""

PROFILE_SET_HELP_EN = """Fetch a Git profile from Vault and apply to local git/ssh config

Usage:
  tarn git profile set <profile> [flags]

Flags:
      --dry-run   Show what would change, without changing anything
  -h, --help      help for set
"""

COMPLETION_HELP = """Generate the autocompletion script for the specified shell

Usage:
  tarn completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "tarn completion [command] --help" for more information about a command.
"""

HELP_HELP = """Help provides help for any command in the application.
Simply type tarn help [path to command] for full details.

Usage:
  tarn help [command] [flags]

Flags:
  -h, --help   help for help
"""


def parser_error(message, usage):
    """stderr of a flag or argument-rule error."""
    return f"Error: {message}\n{usage}\n{message}\n"


def unknown_command(word, suggestions=(), group="tarn"):
    message = f'unknown command "{word}" for "{group}"'
    if suggestions:
        message += "\n\nDid you mean this?\n" + "".join(f"\t{s}\n" for s in suggestions)
    return f"Error: {message}\nRun '{group} --help' for usage.\n{message}\n"


class Help(harness.TarnTestCase):
    def test_help_and_version_output(self):
        cases = [
            ((), "en_US.UTF-8", ROOT_HELP_EN),
            (("--help",), "en_US.UTF-8", ROOT_HELP_EN),
            (("-h",), "C", ROOT_HELP_EN),
            (("help",), "en_US.UTF-8", ROOT_HELP_EN),
            ((), "ko_KR.UTF-8", ROOT_HELP_KO),
            (("-h",), "ko", ROOT_HELP_KO),
            (("--version",), "en_US.UTF-8", "tarn version 0.0.17\n"),
            (("-v",), "ko_KR.UTF-8", "tarn version 0.0.17\n"),
            (("--version=true",), "en_US.UTF-8", "tarn version 0.0.17\n"),
            (("-hv",), "en_US.UTF-8", ROOT_HELP_EN),  # help wins over the version
            (("--version=false",), "en_US.UTF-8", ROOT_HELP_EN),
            (("git",), "en_US.UTF-8", GIT_HELP_EN),
            (("git",), "ko_KR.UTF-8", GIT_HELP_KO),
            (("git", "--help", "profile"), "en_US.UTF-8",
             "Git profile operations\n\n" + PROFILE_USAGE),  # flags do not stop the descent
            (("help", "git"), "en_US.UTF-8", GIT_HELP_EN),
            (("--help", "git"), "en_US.UTF-8", GIT_HELP_EN),
            (("vault",), "en_US.UTF-8", VAULT_HELP_EN),
            (("git", "profile", "set", "--help"), "en_US.UTF-8", PROFILE_SET_HELP_EN),
            (("git", "profile", "set", "-h", "a", "b", "c"), "en_US.UTF-8", PROFILE_SET_HELP_EN),
            (("git", "profile", "set", "--help=1"), "en_US.UTF-8", PROFILE_SET_HELP_EN),
            (("git", "ssh", "generate", "-h"), "en_US.UTF-8",
             "Generate a new SSH key pair and save to Vault for the specified profile and provider\n\n"
             + GENERATE_USAGE),
            (("git", "ssh", "generate", "-h"), "ko_KR.UTF-8",
             "새 SSH 키 페어를 생성하고 지정한 프로필과 제공자를 위해 Vault에 저장합니다\n\n" + GENERATE_USAGE_KO),
            (("git", "sync", "push", "--help"), "en_US.UTF-8", "Upload local profile to Vault\n\n" + PUSH_USAGE),
            (("ssh", "-h"), "en_US.UTF-8",
             "Connect to server using Vault SSH certificates.\n\n"
             "Run 'tarn init' first to configure available servers.\n\n" + SSH_USAGE),
            (("ssh", "-h"), "ko_KR.UTF-8",
             "Vault SSH 인증서를 사용하여 서버에 접속한다.\n\n"
             "먼저 'tarn init'으로 서버 설정을 초기화해야 한다.\n\n" + SSH_USAGE_KO),
            (("completion",), "en_US.UTF-8", COMPLETION_HELP),
            (("completion",), "ko_KR.UTF-8", COMPLETION_HELP),
            (("help", "help"), "ko_KR.UTF-8", HELP_HELP),
            (("completion", "bash", "--help"), "en_US.UTF-8",
             "Generate the autocompletion script for bash\n\n"
             "Usage:\n  tarn completion bash [flags]\n\n"
             "Flags:\n  -h, --help              help for bash\n      --no-descriptions   disable completion descriptions\n"),
        ]
        for args, lang, out in cases:
            with self.subTest(args=args, lang=lang):
                self.assertRun(self.sb.run(*args, lang=lang), out=out, err="", code=0)

    def test_help_for_unknown_topic_goes_to_stderr_and_succeeds(self):
        cases = [
            (("foo",), "Unknown help topic [`foo`]\n"),
            (("foo", "bar"), "Unknown help topic [`foo` `bar`]\n"),
            (("git", "nope"), "Unknown help topic [`git` `nope`]\n"),
            (("Git", "profile"), "Unknown help topic [`Git` `profile`]\n"),
        ]
        for words, first in cases:
            with self.subTest(words=words):
                self.assertRun(self.sb.run("help", *words), out="", err=first + ROOT_USAGE_EN, code=0)


class ParserErrors(harness.TarnTestCase):
    def test_unknown_root_command(self):
        cases = [
            (("foo",), unknown_command("foo")),
            (("foo", "--help"), unknown_command("foo")),
            (("foo", "-v"), unknown_command("foo")),
            (("--help", "foo"), unknown_command("foo")),
            (("--nope", "foo"), unknown_command("foo")),
            (("Git",), unknown_command("Git", ["gh", "git", "init"])),
            (("GIT", "profile", "list"), unknown_command("GIT", ["gh", "git", "init"])),
            (("upd",), unknown_command("upd", ["update"])),
            (("vualt",), unknown_command("vualt", ["vault"])),
            (("c",), unknown_command("c", ["cert", "gh", "completion"])),  # a prefix of cert, two edits from gh
            (("hel",), unknown_command("hel")),  # help is never suggested
            (("sh",), unknown_command("sh", ["gh", "ssh"])),
            (("깃",), unknown_command("깃")),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.sb.run(*args), out="", err=err, code=1)

    def test_unknown_command_under_a_group(self):
        cases = [
            (("git", "profle", "list"), unknown_command("profle", ["profile"], "tarn git")),
            (("git", "nope", "more"), unknown_command("nope", group="tarn git")),
            (("git", "profile", "whoami"), unknown_command("whoami", group="tarn git profile")),
            (("git", "profile", "lst"), unknown_command("lst", ["list", "set"], "tarn git profile")),
            (("git", "profile", "lst", "--help"), unknown_command("lst", ["list", "set"], "tarn git profile")),
            (("git", "sync", "psh", "work"), unknown_command("psh", ["push"], "tarn git sync")),
            (("git", "--json", "Profile"), unknown_command("Profile", ["profile"], "tarn git")),
            (("vault", "stauts"), unknown_command("stauts", ["status"], "tarn vault")),
            (("gh", "swtich", "work"), unknown_command("swtich", ["switch"], "tarn gh")),
            (("k8s", "ctx"), unknown_command("ctx", group="tarn k8s")),
            (("completion", "tcsh"), unknown_command("tcsh", ["bash", "zsh", "fish"], "tarn completion")),
        ]
        for args, err in cases:
            for lang in ("en_US.UTF-8", "ko_KR.UTF-8"):
                with self.subTest(args=args, lang=lang):
                    self.assertRun(self.sb.run(*args, lang=lang), out="", err=err, code=1)

    def test_a_group_given_no_word_still_prints_its_help(self):
        for args in (("git",), ("git", "profile"), ("git", "sync", "--"), ("git", "sync", "--", "x"), ("vault",)):
            with self.subTest(args=args):
                r = self.sb.run(*args)
                self.assertEqual((r.code, r.err), (0, ""))
                path = " ".join(("tarn",) + tuple(a for a in args if a not in ("--", "x")))
                self.assertIn(f"Usage:\n  {path} [command]\n", r.out)

    def test_unknown_command_in_korean_keeps_english_parser_texts(self):
        self.assertRun(self.sb.run("Git", lang="ko_KR.UTF-8"), out="",
                       err=unknown_command("Git", ["gh", "git", "init"]), code=1)

    def test_argument_rules(self):
        cases = [
            (("ssh",), "accepts 1 arg(s), received 0", (SSH_USAGE, SSH_USAGE_KO)),
            (("ssh", "a", "b"), "accepts 1 arg(s), received 2", (SSH_USAGE, SSH_USAGE_KO)),
            (("ssh", "-h=false"), "accepts 1 arg(s), received 0", (SSH_USAGE, SSH_USAGE_KO)),
            (("git", "backup", "a", "b"), "accepts at most 1 arg(s), received 2", BACKUP_USAGE),
            (("git", "ssh", "generate", "work"), "accepts 2 arg(s), received 1", (GENERATE_USAGE, GENERATE_USAGE_KO)),
            (("git", "ssh", "generate", "-t", "rsa", "work"), "accepts 2 arg(s), received 1",
             (GENERATE_USAGE, GENERATE_USAGE_KO)),
            (("git", "sync", "push", "-p", "github"), "accepts 1 arg(s), received 0", (PUSH_USAGE, PUSH_USAGE_KO)),
        ]
        for args, message, usage in cases:
            usage_en, usage_ko = usage if isinstance(usage, tuple) else (usage, usage)
            for lang, want in (("en_US.UTF-8", usage_en), ("ko_KR.UTF-8", usage_ko)):
                with self.subTest(args=args, lang=lang):
                    self.assertRun(self.sb.run(*args, lang=lang), out="", err=parser_error(message, want), code=1)

    def test_flag_errors(self):
        cases = [
            (("ssh", "--version"), "unknown flag: --version", SSH_USAGE),
            (("ssh", "-v", "web"), "unknown shorthand flag: 'v' in -v", SSH_USAGE),
            (("ssh", "web", "--nope"), "unknown flag: --nope", SSH_USAGE),
            (("ssh", "-hx"), "unknown shorthand flag: 'x' in -x", SSH_USAGE),
            (("ssh", "---x"), "bad flag syntax: ---x", SSH_USAGE),
            (("ssh", "--=x"), "bad flag syntax: --=x", SSH_USAGE),
            (("ssh", "--help=yes"),
             'invalid argument "yes" for "-h, --help" flag: expected true or false',
             SSH_USAGE),
            (("git", "ssh", "generate", "w", "g", "--type"), "flag needs an argument: --type", GENERATE_USAGE),
            (("git", "ssh", "generate", "w", "g", "-t"), "flag needs an argument: 't' in -t", GENERATE_USAGE),
            (("git", "ssh", "generate", "-ht"), "flag needs an argument: 't' in -t", GENERATE_USAGE),
            (("git", "sync", "push", "w", "--provider"), "flag needs an argument: --provider", PUSH_USAGE),
            (("git", "sync", "push", "w", "-p", 'a"b'),
             'invalid argument "a\\"b" for "-p, --provider" flag: parse error on line 1, column 2: '
             'bare " in non-quoted-field', PUSH_USAGE),
            (("git", "-v"), "unknown shorthand flag: 'v' in -v",
             GIT_USAGE.format(backup="Backup all SSH and Git settings", backups="List the backups kept in Vault",
                              pat="PAT management",
                              profile="Git profile operations", restore="Restore SSH and Git settings from backup",
                              ssh="SSH key operations", sync="Sync Git settings with Vault",
                              undo="Put back what the last set, pull or restore changed")),
            (("--nope",), "unknown flag: --nope", ROOT_USAGE_EN),
            (("-x",), "unknown shorthand flag: 'x' in -x", ROOT_USAGE_EN),
            (("--version=maybe",),
             'invalid argument "maybe" for "-v, --version" flag: expected true or false',
             ROOT_USAGE_EN),
            (("help", "--nope"), "unknown flag: --nope", HELP_HELP.split("\n\n", 1)[1]),
        ]
        for args, message, usage in cases:
            with self.subTest(args=args):
                self.assertRun(self.sb.run(*args), out="", err=parser_error(message, usage), code=1)

    def test_usage_block_of_a_failed_group_flag(self):
        # An unknown flag owns no word, so the command named after it is reached.
        for args in (("git", "--nope"), ("--nope", "git")):
            for lang, help_text in (("en_US.UTF-8", GIT_HELP_EN), ("ko_KR.UTF-8", GIT_HELP_KO)):
                with self.subTest(args=args, lang=lang):
                    usage = help_text.split("\n\n", 1)[1]
                    self.assertRun(self.sb.run(*args, lang=lang), out="",
                                   err=parser_error("unknown flag: --nope", usage), code=1)


class Dispatch(harness.TarnTestCase):
    def assertHandlerRan(self, result):
        """The parser let the command through: none of its error output."""
        self.assertFalse(result.err.startswith("Error: "), result)
        self.assertNotIn("Usage:", result.err)
        self.assertNotIn("Usage:", result.out)

    def test_handlers_run_when_the_rules_allow(self):
        self.sb.vault_login()
        cases = [
            ("k8s", "switch", "extra", "words"),  # surplus words reach the handler, which ignores them
            ("git", "backup"),  # at most one: none is fine
            ("git", "ssh", "generate", "--type", "nonsense-type", "--", "-p", "-g"),
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertHandlerRan(self.sb.run(*args, stdin="n\n", timeout=60))

    def test_provider_list_accumulates_in_order(self):
        self.sb.vault_login()
        self.sb.git("config", "--global", "user.name", "A")
        self.sb.git("config", "--global", "user.email", "a@example.com")
        for provider in ("github", "gitlab"):
            self.sb.write(f".ssh/tarn_work_{provider}", "KEY\n", mode=0o600)
            self.sb.write(f".ssh/tarn_work_{provider}.pub", "ssh-ed25519 AAAA x\n")
        cases = [
            (("-p", "github", "-p", "gitlab"), "github,gitlab"),
            (("--provider", "github,gitlab"), "github,gitlab"),
            (("--provider=gitlab", "-pgithub"), "gitlab,github"),
        ]
        for flags, listed in cases:
            with self.subTest(flags=flags):
                r = self.sb.run("git", "sync", "push", *flags, "work")
                self.assertEqual(r.code, 0, r)
                self.assertEqual(r.out.splitlines()[-1], f"Pushed profile 'work' for providers: {listed}")


class Completion(harness.TarnTestCase):
    def setUp(self):
        super().setUp()
        self.sb.link("tarn", harness.TARN)
        for shell in ("zsh", "fish"):
            self.sb.link(shell, shutil.which(shell))
        self.sb.write(".tarn/config.yaml",
                      "vault_addr: https://vault.example:8200\nservers:\n  web-1: 10.0.0.1\n  db: 10.0.0.2\n"
                      "  web-2: 10.0.0.3\n", mode=0o600)

    def script(self, shell, *flags):
        r = self.sb.run("completion", shell, *flags)
        self.assertEqual((r.code, r.err), (0, ""))
        path = os.path.join(self.sb.tmp, f"tarn.{shell}")
        with open(path, "w") as f:
            f.write(r.out)
        return path

    def bash_complete(self, line, comp_type=9, *flags):
        """What the bash script puts in COMPREPLY for a command line ending at the cursor."""
        driver = ('source "$1"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; COMP_TYPE=$3\n'
                  'read -r -a COMP_WORDS <<< "$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")\n'
                  'COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n'
                  '__tarn_complete; printf "%s\\n" "${COMPREPLY[@]}"\n')
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver, "bash", self.script("bash", *flags), line,
                            str(comp_type)], capture_output=True, text=True, env=self.sb.env(), cwd=self.sb.home)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [w for w in r.stdout.split("\n") if w]

    def test_bash_completes_commands_flags_and_servers(self):
        cases = [
            ("tarn g", ["gh", "git"]),
            ("tarn ", ["cert", "completion", "doctor", "gh", "git", "help", "init", "k8s", "ssh", "ssh-config", "update", "vault"]),
            ("tarn ssh-config ", ["install", "remove", "show"]),
            ("tarn cert ", ["ensure", "renew", "status"]),
            ("tarn git pro", ["profile"]),
            ("tarn git profile ", ["bind", "bindings", "current", "delete", "list", "set", "show", "unbind"]),
            ("tarn ssh ", ["db", "web-1", "web-2"]),
            ("tarn ssh web", ["web-1", "web-2"]),
            ("tarn ssh web-1 ", []),
            ("tarn git ssh generate --t", ["--type"]),
            ("tarn git ssh generate --type ", []),
            ("tarn git sync push -", ["--help", "-h", "--provider", "-p"]),
            ("tarn git profile bind --s", ["--sign"]),
            ("tarn --v", ["--version"]),
            ("tarn ssh --v", []),
            ("tarn ssh --r", ["--reuse"]),
            ("tarn ssh -r ", ["db", "web-1", "web-2"]),
            ("tarn help gi", ["git"]),
            ("tarn completion f", ["fish"]),
            ("tarn nope ", []),
            ("tarn __comp", []),  # the request command is never offered
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.bash_complete(line), expected)

    def test_bash_shows_descriptions_only_when_listing(self):
        self.assertEqual(self.bash_complete("tarn g", 63),
                         ["gh  (GitHub CLI account management)", "git  (Git configuration commands)"])
        self.assertEqual(self.bash_complete("tarn g", 63, "--no-descriptions"), ["gh", "git"])
        self.assertEqual(self.bash_complete("tarn git pro", 63), ["profile"])
        self.assertEqual(self.bash_complete("tarn ssh w", 63), ["web-1  (10.0.0.1)", "web-2  (10.0.0.3)"])

    def test_no_servers_without_a_configuration_file(self):
        os.remove(self.sb.path(".tarn/config.yaml"))
        self.assertEqual(self.bash_complete("tarn ssh "), [])
        self.sb.write(".tarn/config.yaml", "servers: [not, a, mapping\n")
        self.assertEqual(self.bash_complete("tarn ssh "), [])

    def test_completion_candidates_never_reach_the_shell_as_code(self):
        # A server name full of shell syntax stays an inert word.
        self.sb.write(".tarn/config.yaml", "servers:\n  '$(touch pwned)`touch pwned2`': 10.0.0.1\n")
        self.assertEqual(self.bash_complete("tarn ssh "), ["$(touch pwned)`touch pwned2`"])
        self.assertFalse(os.path.exists(self.sb.path("pwned")))
        self.assertFalse(os.path.exists(self.sb.path("pwned2")))

    def test_zsh_and_fish_scripts_parse(self):
        for shell, check in (("zsh", ["zsh", "-n"]), ("fish", ["fish", "--no-execute"])):
            for flags in ((), ("--no-descriptions",)):
                with self.subTest(shell=shell, flags=flags):
                    path = self.script(shell, *flags)
                    r = subprocess.run(check + [path], capture_output=True, text=True)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_zsh_function_offers_described_candidates(self):
        # _describe and compdef are completion-system functions; stand-ins
        # print what the script hands them.
        driver = ('compdef() { :; }; _describe() { print -rl -- "${(@P)2}"; }\n'
                  'source "$1"; words=(${(z)2}); [[ $2 == *" " ]] && words+=(""); CURRENT=${#words}; _tarn\n')
        cases = [
            ("tarn g", ["gh:GitHub CLI account management", "git:Git configuration commands"]),
            ("tarn ssh ", ["db:10.0.0.2", "web-1:10.0.0.1", "web-2:10.0.0.3"]),
            ("tarn git ssh generate --t", ["--type:Key type: ed25519, rsa, rsa-2048"]),
        ]
        path = self.script("zsh")
        for line, expected in cases:
            with self.subTest(line=line):
                r = subprocess.run(["zsh", "-f", "-c", driver, "zsh", path, line], capture_output=True, text=True,
                                   env=self.sb.env(), cwd=self.sb.home)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.splitlines(), expected)

    def test_fish_completes_with_and_without_descriptions(self):
        cases = [
            ((), "tarn git pro", ["profile\tGit profile operations"]),
            ((), "tarn ssh w", ["web-1\t10.0.0.1", "web-2\t10.0.0.3"]),
            (("--no-descriptions",), "tarn g", ["gh", "git"]),
        ]
        for flags, line, expected in cases:
            with self.subTest(line=line, flags=flags):
                path = self.script("fish", *flags)
                r = subprocess.run(["fish", "--no-config", "-c", f"source {path}; complete -C'{line}'"],
                                   capture_output=True, text=True, env=self.sb.env(), cwd=self.sb.home)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.splitlines(), expected)

    def test_scripts_written_by_the_build(self):
        build_dir = os.environ.get("TARN_BUILD_DIR") or harness.BUILD_DIR
        for shell, name in (("bash", "tarn.bash"), ("zsh", "_tarn"), ("fish", "tarn.fish")):
            with self.subTest(shell=shell):
                with open(os.path.join(build_dir, "completions", name)) as f:
                    self.assertEqual(f.read(), self.sb.run("completion", shell).out)



class CompletionOfNames(harness.TarnTestCase):
    """Names from a real OpenBao server, completed by the real shells."""

    def setUp(self):
        super().setUp()
        self.vault = real_vault.shared()
        if self.vault is None:
            self.skipTest("bao is not installed (scripts/install-deps.sh)")
        self.vault.wipe("secret/tarn-cli")
        self.env = self.sb.env(extra=self.vault.use_in(self.sb, "readonly"))
        self.sb.link("tarn", harness.TARN)
        for shell in ("zsh", "fish"):
            self.sb.link(shell, shutil.which(shell))
        root = "secret/tarn-cli/git"
        for path in ("work/github", "work/gitlab", "home/github", "profiles/default/git", "profiles/laptop/git"):
            self.vault.put(f"{root}/{path}", {"user_name": "Ann"})
        for d in ("src", "srv", "other"):
            os.makedirs(self.sb.path(d))
        self.sb.write("sfile", "")
        self.scripts = {}
        for shell in ("bash", "zsh", "fish"):
            r = self.sb.run("completion", shell)
            self.scripts[shell] = os.path.join(self.sb.tmp, f"tarn.{shell}")
            with open(self.scripts[shell], "w") as f:
                f.write(r.out)

    def bash(self, line, env=None):
        driver = ('source "$1"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; COMP_TYPE=9\n'
                  'read -r -a COMP_WORDS <<< "$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")\n'
                  'COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n'
                  '__tarn_complete; printf "%s\\n" "${COMPREPLY[@]}"\n')
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver, "bash", self.scripts["bash"], line],
                           capture_output=True, text=True, env=env or self.env, cwd=self.sb.home, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return [w for w in r.stdout.split("\n") if w]

    def zsh(self, line):
        # _describe and _files belong to the completion system; stand-ins
        # print what the script hands them.
        driver = ('compdef() { :; }; _describe() { print -rl -- "${(@P)2}"; }; _files() { print -r -- "_files $*"; }\n'
                  'source "$1"; words=(${(z)2}); [[ $2 == *" " ]] && words+=(""); CURRENT=${#words}; _tarn\n')
        r = subprocess.run(["zsh", "-f", "-c", driver, "zsh", self.scripts["zsh"], line], capture_output=True,
                           text=True, env=self.env, cwd=self.sb.home, timeout=60)
        self.assertEqual(r.stderr, "")
        return r.stdout.splitlines()

    def fish(self, line):
        r = subprocess.run(["fish", "--no-config", "-c", f"source {self.scripts['fish']}; complete -C'{line}'"],
                           capture_output=True, text=True, env=self.env, cwd=self.sb.home, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return r.stdout.splitlines()

    def test_names_in_each_shell(self):
        profiles = ["home", "work"]
        cases = [
            ("tarn git profile set ", profiles),
            ("tarn git profile set w", ["work"]),
            ("tarn git profile delete ", profiles),
            ("tarn git profile show ", profiles),
            ("tarn git profile show h", ["home"]),
            ("tarn git profile bind ", profiles),
            ("tarn git sync push ", profiles),
            ("tarn git sync pull h", ["home"]),
            ("tarn git sync status ", profiles),
            ("tarn git pat set ", profiles),
            ("tarn gh switch ", profiles),
            ("tarn gh set ", profiles),
            ("tarn gh remove ", profiles),
            ("tarn git ssh generate work ", ["github", "gitlab"]),
            ("tarn git pat set home ", ["github"]),
            ("tarn git sync push work -p ", ["github", "gitlab"]),
            ("tarn git profile bind -p g", []),  # no profile typed yet
            ("tarn git restore ", ["default", "laptop"]),
            ("tarn git backup ", ["default", "laptop"]),
            ("tarn git backup l", ["laptop"]),
            ("tarn git profile set work ", []),
        ]
        for line, want in cases:
            for shell in ("bash", "zsh", "fish"):
                with self.subTest(line=line, shell=shell):
                    self.assertEqual(getattr(self, shell)(line), want)

    def test_directories_are_left_to_the_shell(self):
        for line in ("tarn git profile bind work s", "tarn git profile unbind s"):
            with self.subTest(line=line):
                self.assertEqual(self.bash(line), ["src", "srv"])
                self.assertEqual(self.zsh(line), ["_files -/"])
                self.assertEqual(sorted(self.fish(line)), ["src/\tDirectory", "srv/\tDirectory"])  # fish's own

    def test_failure_offers_nothing_shows_nothing_and_starts_no_login(self):
        # No token, a token the server refuses, and a server that never answers.
        silent = socket.socket()
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        hung = {"VAULT_ADDR": f"http://127.0.0.1:{silent.getsockname()[1]}"}
        cases = [("no token", lambda: os.remove(self.sb.path(".vault-token")), {}),
                 ("refused token", lambda: self.sb.write(".vault-token", "hvs.not-a-token", mode=0o600), {}),
                 ("server that never answers", lambda: None, hung)]
        for name, arrange, extra in cases:
            with self.subTest(name):
                if os.path.exists(self.sb.path(".vault-token")):
                    os.remove(self.sb.path(".vault-token"))
                self.vault.use_in(self.sb, "readonly")
                arrange()
                start = time.monotonic()
                r = self.sb.run("__complete", "git", "profile", "set", "", env={**self.env, **extra}, stdin="")
                self.assertLess(time.monotonic() - start, 8)
                self.assertRun(r, out="", err="", code=0)
                self.assertEqual(self.bash("tarn gh switch ", env={**self.env, **extra}), [])
                if name == "no token":
                    self.assertFalse(os.path.exists(self.sb.path(".vault-token")))  # no login wrote one


if __name__ == "__main__":
    harness.main()
