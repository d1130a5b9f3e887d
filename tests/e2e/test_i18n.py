"""Help texts and handler messages follow LANG: Korean when it starts with "ko", English otherwise."""
import harness

ROOT_EN = ("CLI tool for managing Kestrow infrastructure.\n\n"
           "Supports SSH access, Vault management, and Kubernetes context switching.\n\n")
ROOT_KO = ("Kestrow 인프라를 관리하기 위한 CLI 도구.\n\n"
           "SSH 접속, Vault 관리, Kubernetes 컨텍스트 전환 등을 지원한다.\n\n")


class HelpLanguage(harness.TarnTestCase):
    def test_root_help_text_follows_lang(self):
        # (LANG or None for unset, extra environment, expected start of stdout)
        cases = [
            ("ko_KR.UTF-8", {}, ROOT_KO),
            ("ko", {}, ROOT_KO),
            ("kok_IN", {}, ROOT_KO),
            ("en_US.UTF-8", {}, ROOT_EN),
            ("KO_KR.UTF-8", {}, ROOT_EN),
            ("C", {}, ROOT_EN),
            ("", {}, ROOT_EN),
            (None, {}, ROOT_EN),
            ("en_US.UTF-8", {"LC_ALL": "ko_KR.UTF-8", "LC_MESSAGES": "ko_KR.UTF-8"}, ROOT_EN),
            (None, {"LC_ALL": "ko_KR.UTF-8"}, ROOT_EN),
            ("ko_KR.UTF-8", {"LC_ALL": "C", "LC_MESSAGES": "en_US.UTF-8"}, ROOT_KO),
        ]
        for lang, extra, want in cases:
            with self.subTest(lang=lang, extra=extra):
                r = self.sb.run("--help", lang=lang, env=extra)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(r.out[:len(want)], want, r)

    def test_group_and_leaf_texts_follow_lang(self):
        # A group without a Long text shows its Short text; a leaf with one shows the Long text.
        cases = [
            (("git", "profile", "--help"), "en_US.UTF-8", "Git profile operations\n\n"),
            (("git", "profile", "--help"), "ko_KR.UTF-8", "Git 프로필 작업\n\n"),
            (("ssh", "--help"), "en_US.UTF-8",
             "Connect to server using Vault SSH certificates.\n\nRun 'tarn init' first to configure available servers.\n\n"),
            (("ssh", "--help"), "ko_KR.UTF-8",
             "Vault SSH 인증서를 사용하여 서버에 접속한다.\n\n먼저 'tarn init'으로 서버 설정을 초기화해야 한다.\n\n"),
            (("k8s", "--help"), "ko", "Kubernetes 관련 명령어\n\n"),
        ]
        for args, lang, want in cases:
            with self.subTest(args=args, lang=lang):
                r = self.sb.run(*args, lang=lang)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(r.out[:len(want)], want, r)


class HandlerMessages(harness.TarnTestCase):
    """Messages the handlers print themselves, in both languages, byte for byte."""

    def test_flag_usage_and_group_texts(self):
        cases = [
            (("git", "sync", "push", "--help"), "en_US.UTF-8",
             "  -p, --provider strings   Providers to push (e.g., github,gitlab)\n"),
            (("git", "sync", "push", "--help"), "ko_KR.UTF-8",
             "  -p, --provider strings   푸시할 제공자 (예: github,gitlab)\n"),
            (("git", "ssh", "generate", "--help"), "en_US.UTF-8",
             '  -t, --type string   Key type: ed25519, rsa, rsa-2048 (default "ed25519")\n'),
            (("git", "ssh", "generate", "--help"), "ko_KR.UTF-8",
             '  -t, --type string   키 유형: ed25519, rsa, rsa-2048 (default "ed25519")\n'),
            (("git", "--help"), "en_US.UTF-8", "  pat         PAT management\n"),
            (("git", "--help"), "ko_KR.UTF-8", "  pat         PAT 관리\n"),
        ]
        for args, lang, line in cases:
            with self.subTest(args=args, lang=lang):
                r = self.sb.run(*args, lang=lang)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertIn(line, r.out)

    def test_init_cancelled(self):
        self.sb.write(".tarn/config.yaml", "vault_addr: x\nservers: {}\n")
        path = self.sb.path(".tarn", "config.yaml")
        cases = [
            ("en_US.UTF-8", f"Config already exists at {path}\nOverwrite? [y/N]: Cancelled\n"),
            ("ko_KR.UTF-8", f"설정 파일이 이미 있습니다: {path}\n덮어쓰시겠습니까? [y/N]: 취소되었습니다\n"),
        ]
        for lang, out in cases:
            with self.subTest(lang=lang):
                self.assertRun(self.sb.run("init", stdin="n\n", lang=lang), out=out, err="", code=0)

    def test_ssh_unknown_server(self):
        self.sb.write(".tarn/config.yaml", "vault_addr: x\nservers:\n  web: host-w\n")
        cases = [
            ("en_US.UTF-8", "Unknown server: db\nAvailable servers:\n  web\n"),
            ("ko_KR.UTF-8", "알 수 없는 서버: db\n사용 가능한 서버:\n  web\n"),
        ]
        for lang, err in cases:
            with self.subTest(lang=lang):
                self.assertRun(self.sb.run("ssh", "db", lang=lang), out="", err=err, code=1)

    def test_unreadable_delete_answer(self):
        prompt_en = "Are you sure you want to delete profile 'work'? (yes/no): "
        prompt_ko = "'work' 프로필을 삭제하시겠습니까? (yes/no): "
        cases = [
            ("en_US.UTF-8", prompt_en, "Failed to read input: EOF\n"),
            ("ko_KR.UTF-8", prompt_ko, "입력을 읽지 못했습니다: EOF\n"),
        ]
        for lang, out, err in cases:
            with self.subTest(lang=lang):
                r = self.sb.run("git", "profile", "delete", "work", stdin="yes", lang=lang)
                self.assertRun(r, out=out, err=err, code=1)
                self.assertEqual(self.sb.vault_log(), [])


    def test_unusable_vault_settings(self):
        """A setting of the way to Vault that cannot be used is named in the user's language; nothing is asked."""
        cases = [
            ({"TARN_VAULT_TRANSPORT": "pigeon"},
             'cannot reach Vault: TARN_VAULT_TRANSPORT="pigeon": must be auto, http or client\n',
             'Vault에 연결할 수 없습니다: TARN_VAULT_TRANSPORT="pigeon": auto, http, client 중 하나여야 합니다\n'),
            ({"TARN_VAULT_TRANSPORT": "http", "VAULT_MAX_RETRIES": "3"},
             "cannot reach Vault: TARN_VAULT_TRANSPORT=http, but VAULT_MAX_RETRIES is set, which only the client "
             "program implements (use auto or client)\n",
             "Vault에 연결할 수 없습니다: TARN_VAULT_TRANSPORT=http이지만 클라이언트 프로그램만 지원하는 "
             "VAULT_MAX_RETRIES이(가) 설정되어 있습니다 (auto 또는 client를 쓰세요)\n"),
            ({"TARN_VAULT_TRANSPORT": "auto", "VAULT_SKIP_VERIFY": "maybe"},
             'cannot reach Vault: VAULT_SKIP_VERIFY="maybe": not a boolean\n',
             'Vault에 연결할 수 없습니다: VAULT_SKIP_VERIFY="maybe": 불리언 값이 아닙니다\n'),
            ({"TARN_VAULT_TRANSPORT": "auto", "VAULT_CLIENT_TIMEOUT": "soon"},
             'cannot reach Vault: VAULT_CLIENT_TIMEOUT="soon": not a duration\n',
             'Vault에 연결할 수 없습니다: VAULT_CLIENT_TIMEOUT="soon": 시간 간격이 아닙니다\n'),
            ({"TARN_VAULT_TRANSPORT": "auto", "VAULT_CLIENT_KEY": "/k"},
             "cannot reach Vault: VAULT_CLIENT_KEY is set without VAULT_CLIENT_CERT: a client certificate needs both\n",
             "Vault에 연결할 수 없습니다: VAULT_CLIENT_KEY이(가) VAULT_CLIENT_CERT 없이 설정되어 있습니다: "
             "클라이언트 인증서에는 둘 다 필요합니다\n"),
            ({"TARN_VAULT_TRANSPORT": "auto", "VAULT_ADDR": "ftp://vault.example"},
             'cannot reach Vault: the Vault address "ftp://vault.example" is not an http:// or https:// URL\n',
             'Vault에 연결할 수 없습니다: Vault 주소 "ftp://vault.example"은(는) http:// 또는 https:// URL이 아닙니다\n'),
        ]
        for env, err_en, err_ko in cases:
            for lang, err in (("en_US.UTF-8", err_en), ("ko_KR.UTF-8", err_ko)):
                with self.subTest(env=env, lang=lang):
                    self.assertRun(self.sb.run("gh", "list", env=env, lang=lang), out="", err=err, code=1)
                    self.assertEqual(self.sb.vault_log(), [])

if __name__ == "__main__":
    harness.main()
