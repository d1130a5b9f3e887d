"""Build-time settings of the binary under test, read from the generated header."""
import os
import re

import harness


def default_vault_addr():
    header = os.path.join(harness.BUILD_DIR, "generated", "constants", "build_config.hpp")
    with open(header) as f:
        m = re.search(r'kDefaultVaultAddr = "([^"]*)"', f.read())
    if not m:
        raise RuntimeError(f"no default Vault address in {header}")
    return m.group(1)


def git_hosts():
    """The GitHub and GitLab SSH host names the binary was built with."""
    header = os.path.join(harness.BUILD_DIR, "generated", "constants", "build_config.hpp")
    with open(header) as f:
        text = f.read()
    return tuple(re.search(rf'{name} = "([^"]*)"', text).group(1) for name in ("kGithubHost", "kGitlabHost"))
