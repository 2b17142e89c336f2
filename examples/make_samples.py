#!/usr/bin/env python3
"""Makes synthetic contact files for ruzuda: a VELM file, a QUON file and a
comment data file. Every name, address and number is invented from the small
word lists below; the same seed always gives the same bytes.

    make_samples.py [--count N] [--seed S] [--velm FILE] [--quon FILE] [--marks FILE]
"""

import argparse
import random

FAMILY = ["佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤",
          "吉田", "山田", "佐々木", "山口", "松本", "井上", "木村", "林", "斎藤", "清水"]
GIVEN = ["太郎", "花子", "一郎", "美咲", "健太", "陽子", "大輔", "由美", "翔太", "恵子",
         "誠", "直子", "拓也", "真由美", "浩二", "さくら", "隆", "明美", "亮", "久美子"]
READING = ["ｻﾄｳ ﾀﾛｳ", "ｽｽﾞｷ ﾊﾅｺ", "ﾀｶﾊｼ ｲﾁﾛｳ", "ﾀﾅｶ ﾐｻｷ", "ｲﾄｳ ｹﾝﾀ", "ﾔﾏﾓﾄ ﾖｳｺ"]
PREFECTURE = ["東京都", "大阪府", "神奈川県", "愛知県", "福岡県", "北海道", "京都府", "兵庫県"]
CITY = ["中央区", "港区", "北区", "緑区", "西区", "青葉区", "東区", "南区", "栄町", "本町"]
TOWN = ["一丁目", "二丁目", "三丁目", "四丁目", "五丁目"]
BUILDING = ["コーポ桜", "メゾン青山", "ハイツ緑", "第二ビル", "グランドハイム", ""]
COMPANY = ["株式会社山田商事", "有限会社佐藤工業", "東西電機株式会社", "みどり銀行", "市立図書館",
           "株式会社クオン", "北斗運輸株式会社", ""]
SECTION = ["営業部", "総務課", "経理部", "開発部", "人事課", ""]
TITLE = ["部長", "課長", "係長", "主任", "", "", "代表取締役社長"]
MEMO = ["年賀状", "暑中見舞い", "同窓会", "取引先", "親戚", "ゴルフ仲間", ""]
AREA = ["03", "06", "045", "052", "092", "011", "075", "078"]
ERAS = [("S", 1925), ("H", 1988), ("'", 1900)]
MARK_TEXTS = ["友", "親", "会", "取", "近", "学", "趣", "医", "他", "Ｖ"]


def sjis(text, width):
    """Shift_JIS bytes of text, cut to width without splitting a character."""
    out = bytearray()
    for ch in text:
        b = ch.encode("cp932")
        if len(out) + len(b) > width:
            break
        out += b
    return bytes(out)


def put(record, offset, width, data):
    record[offset:offset + len(data)] = data[:width]


def contact(rng):
    family, given = rng.choice(FAMILY), rng.choice(GIVEN)
    year = rng.randint(1930, 1999)
    month, day = rng.randint(1, 12), rng.randint(1, 28)
    area = rng.choice(AREA)

    def number():
        # Ten digits in all, as Japanese fixed-line numbers have.
        local = 6 - len(area)
        return "%d-%04d" % (rng.randint(10 ** (local - 1), 10 ** local - 1), rng.randint(0, 9999))

    return {
        "family": family,
        "given": given,
        "reading": rng.choice(READING),
        "zip": "%03d-%02d" % (rng.randint(100, 999), rng.randint(0, 99)),
        "address1": rng.choice(PREFECTURE) + rng.choice(CITY) + rng.choice(TOWN),
        "address2": "%d番%d号 %s" % (rng.randint(1, 30), rng.randint(1, 20), rng.choice(BUILDING)),
        "phone": "(%s)%s" % (area, number()),
        "date": (year, month, day),
        "code": rng.choice(["01", "02", "11", ""]),
        "company": rng.choice(COMPANY),
        "section": rng.choice(SECTION),
        "title": rng.choice(TITLE),
        "work_zip": "%03d-%02d" % (rng.randint(100, 999), rng.randint(0, 99)),
        "work1": rng.choice(PREFECTURE) + rng.choice(CITY),
        "work2": "%d-%d-%d" % (rng.randint(1, 9), rng.randint(1, 30), rng.randint(1, 20)),
        "work_phone": "%s-%s" % (area, number()),
        "fax": rng.choice(["", "(%s)%s" % (area, number())]),
        "memo1": rng.choice(MEMO),
        "memo2": rng.choice(MEMO),
        "mark": rng.choice("ABCDEFGHIJ") if rng.random() < 0.7 else "",
    }


def velm_record(c):
    r = bytearray(768)
    year, month, day = c["date"]
    put(r, 0, 20, sjis(c["family"], 20))
    put(r, 20, 20, sjis(c["given"], 20))
    put(r, 40, 6, c["zip"].encode())
    put(r, 46, 40, sjis(c["address1"], 40))
    put(r, 86, 40, sjis(c["address2"], 40))
    put(r, 126, 12, c["phone"].replace("(", "").replace(")", "-").encode()[:12])
    put(r, 182, 6, b"%02d%02d%02d" % (year % 100, month, day))
    put(r, 188, 2, c["code"].encode())
    put(r, 190, 20, sjis(c["reading"], 20))
    put(r, 230, 32, sjis(c["company"], 32))
    put(r, 274, 12, sjis(c["section"], 12))
    put(r, 286, 12, sjis(c["title"], 12))
    put(r, 330, 6, c["work_zip"].encode())
    put(r, 336, 40, sjis(c["work1"], 40))
    put(r, 376, 40, sjis(c["work2"], 40))
    put(r, 416, 12, c["work_phone"].encode()[:12])
    put(r, 440, 12, c["fax"].replace("(", "").replace(")", "-").encode()[:12])
    put(r, 452, 40, sjis(c["memo1"], 40))
    put(r, 502, 40, sjis(c["memo2"], 40))
    if c["mark"]:
        r[598] = ord(c["mark"])
    return bytes(r)


def quon_date(rng, year, month, day):
    era, base = rng.choice(ERAS)
    if era == "'" or year - base > 99 or year <= base:
        return "'%02d/%02d/%02d" % (year % 100, month, day)
    return "%s%d/%d/%d" % (era, year - base, month, day)


def quon_line(rng, c):
    year, month, day = c["date"]
    fields = [""] * 23
    fields[0] = c["mark"]
    fields[2] = c["code"]
    fields[3] = c["family"]
    fields[4] = c["given"]
    fields[5] = c["reading"]
    fields[6] = quon_date(rng, year, month, day)
    fields[7] = c["zip"]
    fields[8] = c["address1"]
    fields[9] = c["address2"]
    fields[10] = c["phone"]
    fields[12] = c["company"]
    fields[13] = c["work_zip"]
    fields[14] = c["work1"]
    fields[15] = c["work2"]
    fields[16] = c["title"]
    fields[17] = c["section"]
    fields[18] = c["work_phone"]
    fields[19] = c["fax"]
    fields[20] = c["memo1"]
    fields[21] = c["memo2"]
    widths = [2, 2, 2, 32, 32, 32, 9, 6, 40, 40, 18, 32, 32, 6, 40, 40, 32, 32, 18, 18, 40, 40, 40]
    out = bytearray()
    for text, width in zip(fields, widths):
        data = sjis(text, width)
        out += (b'"' + data + b'",') if data else b","
    out += b"," * 29 + b"\r\n"
    return bytes(out)


def comment_data():
    out = bytearray()
    for letter, text in zip("ABCDEFGHIJ", MARK_TEXTS):
        entry = bytearray(80)
        entry[0] = ord(letter)
        put(entry, 2, 2, sjis(text, 2))
        out += entry
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--velm")
    parser.add_argument("--quon")
    parser.add_argument("--marks")
    args = parser.parse_args()
    if args.marks:
        with open(args.marks, "wb") as f:
            f.write(comment_data())
    # A few thousand distinct contacts, repeated, keep a million-record file
    # quick to make while every record still looks like a real one.
    rng = random.Random(args.seed)
    pool = [contact(rng) for _ in range(min(args.count, 4096))]
    for path, make in ((args.velm, lambda c: velm_record(c)), (args.quon, lambda c: quon_line(rng, c))):
        if not path:
            continue
        chunk = [make(c) for c in pool]
        with open(path, "wb") as f:
            for i in range(0, args.count, len(chunk)):
                f.write(b"".join(chunk[: min(len(chunk), args.count - i)]))


if __name__ == "__main__":
    main()
