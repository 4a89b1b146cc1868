#!/usr/bin/env python3
"""Cases for check-includes.py: small source trees, each with the wrong includes it must report.

Usage: check-includes-test.py   Exits 1 when a case reports other problems than it expects.
"""
import importlib.util
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('check_includes', os.path.join(HERE, 'check-includes.py'))
check_includes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_includes)

# Two folders, four components: base_a <- base_b (public) <- base_c (private), and mxc_x above.
CMAKE = {
    'base/CMakeLists.txt': """
tovra_component(base_a DIR a)
tovra_component(base_b DIR b DEPS base_a)
tovra_component(base_c DIR c PRIVATE_DEPS base_b)
tovra_component(base_d DIR d PRIVATE_DEPS base_c)  # base_c's private base_b is not passed on
tovra_component(base_e DIR e)
target_link_libraries(base_e PRIVATE base_a)
""",
    'matrix-client/CMakeLists.txt': """
tovra_component(mxc_x DIR x
  DEPS base_b)
""",
    'testkit/CMakeLists.txt': 'tovra_component(testkit_t DIR t DEPS base_a)\n',
    # The minutes library beside the shell, both under the application.
    'shell/CMakeLists.txt': 'tovra_component(shell_s DIR s DEPS base_a)\n',
    'minutes/CMakeLists.txt': 'tovra_component(minutes_m DIR m DEPS mxc_x shell_s)\n',
    'app/CMakeLists.txt': 'tovra_component(app_p DIR p DEPS minutes_m shell_s)\n',
}
HEADERS = ['base/include/base/a/a.hpp', 'base/include/base/b/b.hpp', 'base/include/base/c/c.hpp',
           'base/include/base/d/d.hpp', 'base/include/base/e/e.hpp', 'matrix-client/include/mxc/x/x.hpp',
           'testkit/include/testkit/t/t.hpp', 'shell/include/shell/s/s.hpp',
           'minutes/include/minutes/m/m.hpp', 'app/include/app/p/p.hpp']

# (what, file, its includes, how many problems, a word each report must hold)
CASES = [
    ('a public dependency and its public dependency', 'base/src/c/c.cpp',
     ['base/b/b.hpp', 'base/a/a.hpp'], 0, None),
    ('an upper folder includes a lower one', 'matrix-client/src/x/x.cpp', ['base/a/a.hpp'], 0, None),
    ('a link added after the declaration', 'base/src/e/e.cpp', ['base/a/a.hpp'], 0, None),
    ('a component its own headers', 'base/src/a/a.cpp', ['base/a/a.hpp'], 0, None),
    ('a lower folder includes an upper one', 'base/src/a/a.cpp', ['mxc/x/x.hpp'], 1, 'not below it'),
    ('a public header breaks the order too', 'base/include/base/b/b.hpp', ['mxc/x/x.hpp'], 1,
     'not below it'),
    ('an undeclared sibling', 'base/src/a/a.cpp', ['base/b/b.hpp'], 1, 'not among its dependencies'),
    ('a dependency\'s private dependency', 'base/src/d/d.cpp', ['base/b/b.hpp'], 1,
     'not among its dependencies'),
    ('product code includes a test double', 'matrix-client/src/x/x.cpp', ['testkit/t/t.hpp'], 1,
     'test double'),
    ('a header that does not exist', 'base/src/b/b.cpp', ['base/a/gone.hpp'], 1, 'does not exist'),
    ('the application includes the minutes library', 'app/src/p/p.cpp', ['minutes/m/m.hpp'], 0, None),
    ('the minutes library includes what is below it', 'minutes/src/m/m.cpp', ['mxc/x/x.hpp', 'base/b/b.hpp'],
     0, None),
    ('the minutes library includes the application', 'minutes/src/m/m.cpp', ['app/p/p.hpp'], 1,
     'not below it'),
    ('the minutes library includes the shell, even when declared', 'minutes/src/m/m.cpp', ['shell/s/s.hpp'], 1,
     'not below it'),
]


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def run_case(file, includes):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in CMAKE.items():
            write(root, rel, text)
        for rel in HEADERS:
            write(root, rel, '#pragma once\n')
        for comp in 'abcde':
            write(root, f'base/src/{comp}/{comp}.cpp', f'#include "base/{comp}/{comp}.hpp"\n')
        write(root, 'matrix-client/src/x/x.cpp', '#include "mxc/x/x.hpp"\n')
        for folder, prefix, comp in (('shell', 'shell', 's'), ('minutes', 'minutes', 'm'), ('app', 'app', 'p')):
            write(root, f'{folder}/src/{comp}/{comp}.cpp', f'#include "{prefix}/{comp}/{comp}.hpp"\n')
        write(root, 'testkit/src/t/t.cpp', '#include "testkit/t/t.hpp"\n#include "base/a/a.hpp"\n')
        with open(os.path.join(root, file), 'a', encoding='utf-8') as f:
            f.write(''.join(f'#include "{i}"\n' for i in includes))
        return check_includes.check(root)


def main():
    failed = 0
    for what, file, includes, count, word in CASES:
        problems = run_case(file, includes)
        ok = len(problems) == count and all(word in p and file in p for p in problems)
        if not ok:
            failed += 1
            print(f'FAILED: {what}: expected {count} report(s) with "{word}", got {problems}')
    print(f'{len(CASES) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
