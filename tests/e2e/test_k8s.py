"""tarn k8s switch / context against the real kubectl and a throwaway kubeconfig."""
import os
import shutil
import subprocess
import unittest

import harness

KUBECTL = shutil.which("kubectl")

KUBECONFIG_TEMPLATE = """apiVersion: v1
kind: Config
clusters:
- name: lab
  cluster:
    server: https://127.0.0.1:6443
users:
- name: me
  user:
    token: not-a-real-token
contexts:
{contexts}current-context: other
"""


def context_entry(name):
    return f"- name: {name}\n  context:\n    cluster: lab\n    user: me\n"


@unittest.skipUnless(KUBECTL, "kubectl is not installed")
class K8s(harness.TarnTestCase):
    def kubeconfig(self, *contexts):
        path = os.path.join(self.sb.root, "kubeconfig")
        with open(path, "w") as f:
            f.write(KUBECONFIG_TEMPLATE.format(contexts="".join(context_entry(c) for c in contexts)))
        return path

    def kubectl(self, kubeconfig, *args):
        """The real kubectl run directly, with the same environment tarn gets."""
        return subprocess.run([KUBECTL, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env=self.sb.env(extra={"KUBECONFIG": kubeconfig}))

    def test_switch_makes_the_cluster_context_current(self):
        kc = self.kubeconfig("other", "k3s-lightsail")
        r = self.sb.run("k8s", "switch", "ignored-extra", env={"KUBECONFIG": kc})
        self.assertRun(r, out='Switched to context "k3s-lightsail".\nSwitched to k3s-lightsail context\n', err="",
                       code=0)
        self.assertEqual(self.kubectl(kc, "config", "current-context").stdout, "k3s-lightsail\n")

    def test_switch_failures(self):
        # (name, contexts in the kubeconfig or None to hide kubectl, stderr)
        cases = [
            ("no such context", ("other",),
             'error: no context exists with the name: "k3s-lightsail"\nContext switch failed: exit status 1\n'),
            ("kubectl missing from PATH", None,
             'Context switch failed: exec: "kubectl": executable file not found in $PATH\n'),
        ]
        for name, contexts, err in cases:
            with self.subTest(name):
                self.setUp()
                kc = self.kubeconfig(*(contexts or ("other",)))
                if contexts is None:
                    self.sb.hide("kubectl")
                r = self.sb.run("k8s", "switch", env={"KUBECONFIG": kc})
                self.assertRun(r, out="", err=err, code=1)
                self.assertEqual(self.kubectl(kc, "config", "current-context").stdout, "other\n")

    def test_context_shows_kubectl_output_and_never_fails(self):
        # (name, kubeconfig content writer); kubectl's own output is the expectation.
        cases = [
            ("two contexts", lambda: self.kubeconfig("other", "k3s-lightsail")),
            ("broken kubeconfig", lambda: self._broken_kubeconfig()),
        ]
        for name, make in cases:
            with self.subTest(name):
                self.setUp()
                kc = make()
                want = self.kubectl(kc, "config", "get-contexts")
                r = self.sb.run("k8s", "context", env={"KUBECONFIG": kc})
                self.assertRun(r, out=want.stdout, err=want.stderr, code=0)
                if name == "broken kubeconfig":
                    self.assertNotEqual(want.returncode, 0)
                    self.assertNotEqual(want.stderr, "")
                else:
                    self.assertIn("k3s-lightsail", r.out)

    def test_context_without_kubectl_prints_nothing(self):
        self.sb.hide("kubectl")
        r = self.sb.run("k8s", "context", env={"KUBECONFIG": self.kubeconfig("other")})
        self.assertRun(r, out="", err="", code=0)

    def _broken_kubeconfig(self):
        path = os.path.join(self.sb.root, "kubeconfig")
        with open(path, "w") as f:
            f.write("clusters: [\n")
        return path


if __name__ == "__main__":
    harness.main()
