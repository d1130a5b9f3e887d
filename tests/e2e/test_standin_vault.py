"""The vault stand-in itself behaves like the real client where tarn relies on it."""
import datetime
import json
import os
import subprocess
import time

import harness


class VaultStandIn(harness.TarnTestCase):
    def vault(self, *args, stdin=subprocess.DEVNULL):
        return subprocess.run(["vault", *args], capture_output=True, text=True, stdin=stdin,
                              env=self.sb.env())

    def test_list_prints_bare_array_and_missing_folder_fails(self):
        self.sb.vault_login()
        self.sb.vault_seed("secret/tarn-cli/git/work/github", {"user_name": "A"})
        self.sb.vault_seed("secret/tarn-cli/git/solo", {"pat": "x"})
        r = self.vault("kv", "list", "-format=json", "secret/tarn-cli/git")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout), ["solo", "work/"])
        # The real client: an empty object and exit 2 in JSON, words only in its table output.
        r = self.vault("kv", "list", "-format=json", "secret/nothing")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "{}\n", ""))
        r = self.vault("kv", "list", "secret/nothing")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", "No value found at secret/metadata/nothing\n"))

    def test_put_reads_files_and_get_returns_nested_data(self):
        self.sb.vault_login()
        f = os.path.join(self.sb.tmp, "v")
        with open(f, "w") as fh:
            fh.write("line1\nline2")
        r = self.vault("kv", "put", "secret/a/b", f"k=@{f}")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.vault("kv", "get", "-format=json", "secret/a/b")
        self.assertEqual(json.loads(r.stdout)["data"]["data"], {"k": "line1\nline2"})
        self.assertEqual(self.sb.vault_log()[0]["files"], {"k": "line1\nline2"})
        self.assertEqual(self.sb.vault_log()[0]["stdin"], "null")

    def test_delete_is_soft_and_succeeds_when_absent(self):
        self.sb.vault_login()
        self.sb.vault_seed("secret/a/b", {"k": "v"})
        self.assertEqual(self.vault("kv", "delete", "secret/a/b").returncode, 0)
        self.assertEqual(self.vault("kv", "delete", "secret/a/zzz").returncode, 0)
        r = self.vault("kv", "get", "-format=json", "secret/a/b")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        doc = json.loads(r.stdout)
        self.assertIsNone(doc["data"]["data"])
        self.assertNotEqual(doc["data"]["metadata"]["deletion_time"], "")
        # The deleted name stays listed; a folder of deleted secrets still lists.
        r = self.vault("kv", "list", "-format=json", "secret/a")
        self.assertEqual((r.returncode, json.loads(r.stdout)), (0, ["b"]))
        r = self.vault("kv", "get", "-format=json", "secret/a/zzz")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", "No value found at secret/data/a/zzz\n"))

    def test_server_failure_texts_and_fail_once(self):
        self.sb.vault_login()
        self.sb.vault_seed("secret/a/b", {"k": "v"})
        self.sb.vault_fail([{"match": ["kv", "get"], "path": "secret/a/b", "server": "sealed", "times": 1},
                            {"match": ["kv", "list"], "server": "unreachable"}])
        env = {"VAULT_ADDR": "https://vault.test:8200"}
        r = subprocess.run(["vault", "kv", "get", "-format=json", "secret/a/b"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, env=self.sb.env(extra=env))
        self.assertEqual((r.returncode, r.stdout), (2, ""))
        # As the real client: its look-up of the mount, before the read, meets the seal.
        self.assertEqual(r.stderr, "Error making API request.\n\n"
                                   "URL: GET https://vault.test:8200/v1/sys/internal/ui/mounts/secret/a/b\n"
                                   "Code: 503. Errors:\n\n* Vault is sealed\n")
        self.assertNotIn("No value found", r.stderr)
        # Failed once: the next read succeeds.
        r = self.vault("kv", "get", "-format=json", "secret/a/b")
        self.assertEqual((r.returncode, json.loads(r.stdout)["data"]["data"]), (0, {"k": "v"}))
        r = subprocess.run(["vault", "kv", "list", "-format=json", "secret/a"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, env=self.sb.env(extra=env))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr, 'Get "https://vault.test:8200/v1/sys/internal/ui/mounts/secret/a": '
                                   "dial tcp vault.test:8200: connect: connection refused\n")

    def test_slow_call_marks_that_it_waits(self):
        self.sb.vault_login()
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["kv", "put"], "path": "secret/a/b", "seconds": 1}], f)
        marker = os.path.join(self.sb.vault_state, "waiting")
        self.assertEqual(self.vault("kv", "put", "secret/a/other", "k=v").returncode, 0)
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(self.vault("kv", "put", "secret/a/b", "k=v").returncode, 0)
        self.assertTrue(os.path.exists(marker))

    def test_slow_call_waits_until_released(self):
        self.sb.vault_login()
        with open(os.path.join(self.sb.vault_state, "slow.json"), "w") as f:
            json.dump([{"match": ["kv", "put"], "until": "release", "seconds": 120}], f)
        proc = subprocess.Popen(["vault", "kv", "put", "secret/a/b", "k=v"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.sb.env())
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(self.sb.vault_state, "waiting")):
                self.assertLess(time.monotonic(), deadline, "the put never began to wait")
                time.sleep(0.02)
            self.assertIsNone(proc.poll())
            self.assertNotIn("secret/a/b", self.sb.vault_kv())
            open(os.path.join(self.sb.vault_state, "release"), "w").close()
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(self.sb.vault_kv()["secret/a/b"], {"k": "v"})

    def test_calls_meet_only_when_under_way_together(self):
        self.sb.vault_login()
        self.sb.vault_seed("secret/m/a", {"k": "v"})
        # Alone, a call gives up after the time given and says so.
        self.sb.vault_meet([{"match": ["kv", "get"], "prefix": "secret/m/", "count": 2, "seconds": 1}])
        self.assertEqual(self.vault("kv", "get", "-format=json", "secret/m/a").returncode, 0)
        self.assertEqual([e.get("met") for e in self.sb.vault_log(timing=True)], [0])
        # Two started together meet: one saw both, and a later call does not wait.
        self.sb.clear_standin_log("vault")
        self.sb.vault_meet([{"match": ["kv", "get"], "prefix": "secret/m/", "count": 2, "seconds": 120}])
        procs = [subprocess.Popen(["vault", "kv", "get", "-format=json", "secret/m/a"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.sb.env())
                 for _ in range(2)]
        self.assertEqual([p.wait(timeout=120) for p in procs], [0, 0])
        self.assertEqual(self.vault("kv", "get", "-format=json", "secret/m/a").returncode, 0)
        met = [e.get("met") for e in self.sb.vault_log(timing=True)]
        self.assertIn(2, met[:2])
        self.assertNotIn(0, met)
        self.assertIsNone(met[2])
        # Calls the rule does not name never wait.
        self.sb.clear_standin_log("vault")
        self.sb.vault_meet([{"match": ["kv", "get"], "prefix": "secret/other/", "count": 2, "seconds": 120}])
        self.assertEqual(self.vault("kv", "get", "-format=json", "secret/m/a").returncode, 0)
        self.assertEqual([e.get("met") for e in self.sb.vault_log(timing=True)], [None])

    def test_calls_at_once_lose_no_update_and_count_rules_exactly(self):
        # Twelve puts and twelve gets started at once: every put is stored,
        # the log holds every call whole, and a rule that fails three matching
        # calls fails exactly three.
        self.sb.vault_login()
        self.sb.vault_seed("secret/r", {"k": "v"})
        self.sb.vault_fail([{"match": ["kv", "get"], "path": "secret/r", "times": 3}])
        env = self.sb.env()
        procs = [subprocess.Popen(["vault", "kv", "put", f"secret/p/{i}", f"n={i}"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
                 for i in range(12)]
        procs += [subprocess.Popen(["vault", "kv", "get", "-format=json", "secret/r"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
                  for _ in range(12)]
        codes = [p.wait(timeout=60) for p in procs]
        self.assertEqual(codes[:12], [0] * 12)
        self.assertEqual(sorted(codes[12:]), [0] * 9 + [2] * 3)
        kv = self.sb.vault_kv()
        self.assertEqual({i: kv.get(f"secret/p/{i}") for i in range(12)}, {i: {"n": str(i)} for i in range(12)})
        log = self.sb.vault_log(timing=True)
        self.assertEqual(len(log), 24)
        self.assertEqual(len({e["pid"] for e in log}), 24)
        self.assertEqual(os.listdir(os.path.join(self.sb.vault_state, "running")), [])

    def test_delay_and_jitter_from_the_environment(self):
        self.sb.vault_login()
        env = {"VAULT_STANDIN_DELAY": "0.5", "VAULT_STANDIN_JITTER": "0.1"}
        for _ in range(3):
            r = subprocess.run(["vault", "token", "lookup", "-format=json"], capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, env=self.sb.env(extra=env))
            self.assertEqual(r.returncode, 0, r.stderr)
        # The wait chosen lies in the range asked for, and the call took at least that long.
        log = self.sb.vault_log(timing=True)
        self.assertTrue(all(0.5 <= e["delay"] <= 0.6 and e["end"] - e["start"] >= e["delay"] for e in log), log)
        # Without the variables a call does not wait.
        self.sb.clear_standin_log("vault")
        self.vault("token", "lookup", "-format=json")
        [call] = self.sb.vault_log(timing=True)
        self.assertNotIn("delay", call)

    def test_token_and_failure_rules(self):
        self.assertEqual(self.vault("token", "lookup", "-format=json").returncode, 2)
        self.sb.vault_login()
        self.assertEqual(self.vault("token", "lookup", "-format=json").returncode, 0)
        self.sb.vault_seed("secret/x", {"a": "1"})
        self.sb.vault_fail([{"match": ["kv", "get"], "path": "secret/x", "after": 1}])
        self.assertEqual(self.vault("kv", "get", "-format=json", "secret/x").returncode, 0)
        self.assertEqual(self.vault("kv", "get", "-format=json", "secret/x").returncode, 2)

    def test_token_lookup_version_and_status_forms(self):
        self.sb.vault_login()
        doc = json.loads(self.vault("token", "lookup", "-format=json").stdout)
        self.assertEqual((doc["data"]["ttl"], doc["data"]["id"]), (3600, "hvs.stand-in-token"))
        with open(os.path.join(self.sb.vault_state, "token"), "w") as f:
            json.dump({"ttl": 90, "id": "hvs.other"}, f)
        doc = json.loads(self.vault("token", "lookup", "-format=json").stdout)
        self.assertEqual((doc["data"]["ttl"], doc["data"]["id"]), (90, "hvs.other"))
        r = self.vault("version")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith("Vault v"), r.stdout)
        # `vault status`: 0 unsealed, 2 sealed (both print the table), 1 an error on stderr only.
        for code, out_has, err_has in ((0, "Sealed          false", ""), (2, "Sealed          true", ""),
                                       (1, "", "Error checking seal status: ")):
            with open(os.path.join(self.sb.vault_state, "status_exit"), "w") as f:
                f.write(str(code))
            r = self.vault("status")
            self.assertEqual(r.returncode, code)
            self.assertIn(out_has, r.stdout)
            self.assertIn(err_has, r.stderr)
            if code == 1:
                self.assertEqual(r.stdout, "")

    def test_sign_returns_a_real_certificate(self):
        self.sb.vault_login()
        key = os.path.join(self.sb.tmp, "k")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        pub = open(key + ".pub").read()
        r = self.vault("write", "-field=signed_key", "ssh-client-signer/sign/ec2-user", "public_key=" + pub)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("ssh-ed25519-cert-v01@openssh.com "))
        cert = os.path.join(self.sb.tmp, "cert.pub")
        open(cert, "w").write(r.stdout)
        info = subprocess.run(["ssh-keygen", "-L", "-f", cert], capture_output=True, text=True).stdout
        self.assertIn("ec2-user", info)

    def test_sign_validity_is_chosen_by_the_test(self):
        self.sb.vault_login()
        key = os.path.join(self.sb.tmp, "k")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        pub = open(key + ".pub").read()
        cases = [(None, "+1h", 3600), ("20300101000000Z:20300101020000Z", "2030-01-01T00:00:00", 7200)]
        for validity, start, length in cases:
            with self.subTest(validity):
                path = os.path.join(self.sb.vault_state, "sign_validity")
                if validity:
                    with open(path, "w") as f:
                        f.write(validity + "\n")
                r = self.vault("write", "-field=signed_key", "ssh-client-signer/sign/ec2-user", "public_key=" + pub)
                self.assertEqual(r.returncode, 0, r.stderr)
                cert = os.path.join(self.sb.tmp, "cert.pub")
                with open(cert, "w") as f:
                    f.write(r.stdout)
                info = subprocess.run(["ssh-keygen", "-L", "-f", cert], capture_output=True, text=True,
                                      env={**os.environ, "TZ": "UTC"}).stdout
                valid = [line.split() for line in info.splitlines() if line.strip().startswith("Valid:")][0]
                after, before = (datetime.datetime.fromisoformat(valid[2]), datetime.datetime.fromisoformat(valid[4]))
                if validity:
                    self.assertEqual(valid[2], start)
                # ssh-keygen backdates the start of a "+1h" certificate by up to two minutes.
                self.assertLessEqual(abs((before - after).total_seconds() - length), 120)


if __name__ == "__main__":
    harness.main()
