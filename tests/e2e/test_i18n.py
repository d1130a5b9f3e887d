"""Help texts follow LANG: Korean when it starts with "ko", English otherwise."""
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


if __name__ == "__main__":
    harness.main()
