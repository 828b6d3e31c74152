#!/usr/bin/env python3
"""The words users read: the readmes as Notepad shows them (UTF-8 with a byte order mark, CRLF,
every character in code page 932, lines within 77 columns of a fixed-width Japanese font), and
the catalogue of terms (docs/terms.tsv) followed by the readmes, the page's strings and the
plug-in's messages: each term where the catalogue says it is used, in Japanese and in English,
and none of the variants it rules out anywhere.
    check_words.py SOURCE_DIR"""
import ast
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
failures = []


def fail(text):
    failures.append(text)


def columns(line):
    """Columns in Notepad's fixed-width Japanese font (MS Gothic): a character of code page 932
    takes as many columns as it has bytes there (← and → take two, as kana and kanji)."""
    return len(line.encode('cp932', errors='replace'))


def readme(name):
    data = (ROOT / 'packaging' / name).read_bytes()
    if not data.startswith(b'\xef\xbb\xbf'):
        fail(f'{name}: no UTF-8 byte order mark')
    if data.count(b'\n') != data.count(b'\r\n') or data.count(b'\r') != data.count(b'\r\n'):
        fail(f'{name}: a line does not end with CRLF')
    text = data.decode('utf-8-sig')
    for n, line in enumerate(text.split('\r\n'), 1):
        try:
            line.encode('cp932')
        except UnicodeEncodeError as e:
            fail(f'{name}:{n}: {line[e.start]!r} is not in code page 932')
        if columns(line) > 77:
            fail(f'{name}:{n}: {columns(line)} columns: {line}')
        # The tables of controls and keys: a name, then its meaning from column 18.
        table_row = re.match(r'^  (\S.*?) {2,}(\S)', line)
        if table_row and columns(line[:table_row.start(2)]) != 18:
            fail(f'{name}:{n}: the meaning starts at column {columns(line[:table_row.start(2)])}, '
                 f'not 18: {line}')
    # Words are checked across line ends: a term may be broken over two lines.
    return re.sub(r'\r\n *', '', text) if name.endswith('ja.txt') else re.sub(r'\s+', ' ', text)


JAPANESE = re.compile(r'[\u3040-\u30ff\u3400-\u9fff\uff00-\uffef]')


def page_strings():
    """Every string literal of the page's scripts and every text of its HTML, split by language."""
    ja, en = [], []
    folder = ROOT / 'tools' / 'edit' / 'page'
    for path in sorted(folder.glob('*.js')):
        source = path.read_text(encoding='utf-8')
        source = re.sub(r'^\s*//.*$', '', source, flags=re.M)  # comments are not shown
        for m in re.finditer(r"'((?:[^'\\\n]|\\.)*)'", source):
            (ja if JAPANESE.search(m.group(1)) else en).append(m.group(1))
    html = (folder / 'index.html').read_text(encoding='utf-8')
    for text in re.findall(r'>([^<]+)<', html):
        (ja if JAPANESE.search(text) else en).append(text)
    return ' \n '.join(ja), ' \n '.join(en)


def plugin_strings():
    """The plug-in's texts as the host shows them: its C string literals, Shift-JIS bytes."""
    texts = []
    for path in ['plugin/descriptor.cpp', 'host/platform_common.cpp', 'host/platform_windows.cpp']:
        source = (ROOT / path).read_text(encoding='utf-8')
        source = re.sub(r'//.*$', '', source, flags=re.M)
        # Adjacent literals are one string.
        for run in re.finditer(r'"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*', source):
            data = ast.literal_eval('b' + re.sub(r'"\s*"', '', run.group(0)))
            if any(b >= 0x80 for b in data):
                texts.append(data.decode('cp932'))
    return ' \n '.join(texts)


def english_use(text, term):
    return re.search(r'\b' + re.escape(term), text, re.I) is not None


def main():
    readme_ja, readme_en = readme('readme-ja.txt'), readme('readme-en.txt')
    page_ja, page_en = page_strings()
    plugin_ja = plugin_strings()
    places = {
        'readme': [('readme-ja.txt', readme_ja, 'ja'), ('readme-en.txt', readme_en, 'en')],
        'page': [('the page', page_ja, 'ja'), ('the page', page_en, 'en')],
        'plugin': [('the plug-in', plugin_ja, 'ja')],
    }
    everything = [readme_ja, readme_en, page_ja, page_en, plugin_ja]
    lines = (ROOT / 'docs' / 'terms.tsv').read_text(encoding='utf-8').splitlines()
    header = lines[0].split('\t')
    terms = [dict(zip(header, line.split('\t'))) for line in lines[1:] if line.strip()]
    if not terms:
        fail('docs/terms.tsv holds no terms')
    for term in terms:
        for place in term['places'].split():
            if place not in places:
                fail(f'docs/terms.tsv: no place {place!r} (readme, page, plugin)')
                continue
            for where, text, language in places[place]:
                word = term[language]
                used = word in text if language == 'ja' else english_use(text, word)
                if not used:
                    fail(f'{where} does not use {word!r} ({term["meaning"]})')
        for variant in filter(None, term['avoid'].split('|')):
            for text, name in zip(everything, ['readme-ja.txt', 'readme-en.txt', 'the page (ja)',
                                               'the page (en)', 'the plug-in']):
                if variant.lower() in text.lower():
                    fail(f'{name} says {variant!r} where the catalogue says '
                         f'{term["ja"]!r} / {term["en"]!r}')
    # The readme names every control as the plug-in's strings decode.
    for label in re.findall(r'static char (?:track|check)_label_\w+\[\] = ("[^;]*");',
                            (ROOT / 'plugin/descriptor.cpp').read_text(encoding='utf-8')):
        name = ast.literal_eval('b' + re.sub(r'"\s*"', '', label)).decode('cp932')
        for where, text in (('readme-ja.txt', readme_ja), ('readme-en.txt', readme_en)):
            if name not in text:
                fail(f'{where} does not name the control {name!r}')
    # Every key the editor's server gives a message has a Japanese form in the page's catalogue.
    said = (ROOT / 'tools/edit/page/said.js').read_text(encoding='utf-8')
    worded = set(re.findall(r"^  (\w+): '", said, re.M))
    keys = set()
    for path in sorted((ROOT / 'tools/edit').glob('*.[ch]*')):
        source = path.read_text(encoding='utf-8')
        for m in re.finditer(r'(?:Said\{|said_detail\(|refused\()\s*(?:[^{}();]*?\?\s*)?'
                             r'"(\w+)"(?:\s*:\s*"(\w+)")?', source):
            keys.update(k for k in m.groups() if k)
    if not keys:
        fail('no keys found in the server\'s messages')
    for key in sorted(keys - worded):
        fail(f'tools/edit/page/said.js does not word the server\'s message {key!r}')
    for f in failures:
        print('FAIL:', f)
    print(f'{len(terms)} terms; {"0 failed" if not failures else str(len(failures)) + " failed"}')
    return 1 if failures else 0


sys.exit(main())
