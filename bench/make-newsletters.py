#!/usr/bin/python3
"""Writes the newsletter fixtures of the sanitizer benchmark (deterministic).

They imitate what bulk mailers send: table layouts nested several deep,
inline styles on nearly every cell, a head style sheet with media queries,
conditional comments for Outlook, tracked links with campaign parameters,
remote images with sizes, tracking pixels, character references and some
non-ASCII text.
"""
import random
import sys
from pathlib import Path

WORDS = ("the our new season sale offer members only today free shipping weekend "
         "collection style home garden kitchen travel outdoor fresh picks editor "
         "favourites limited stock story report market city council school sport "
         "weather science health update release feature improvement fix security "
         "café déjà naïve Straße über señor").split()

HEAD_CSS = """
body,table,td,a{-webkit-text-size-adjust:100%;-ms-text-size-adjust:100%}
table,td{mso-table-lspace:0pt;mso-table-rspace:0pt}
img{-ms-interpolation-mode:bicubic;border:0;height:auto;line-height:100%;outline:none;text-decoration:none}
a[x-apple-data-detectors]{color:inherit!important;text-decoration:none!important}
@media screen and (max-width:600px){.mobile-hide{display:none!important}.stack{display:block!important;width:100%!important}
.hero img{width:100%!important;height:auto!important}.pad{padding:12px!important}}
@font-face{font-family:'Brand';src:url(https://fonts.example-cdn.com/brand.woff2) format('woff2')}
.btn a{background:#e4002b;border-radius:4px;color:#ffffff;display:inline-block;font-weight:bold;padding:12px 24px}
"""


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def link(rng, brand, path):
    return (f"https://click.{brand}.example/ls/click?upn={rng.getrandbits(64):x}"
            f"&amp;utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=week{rng.randint(1, 52)}"
            f"&amp;target=https%3A%2F%2Fwww.{brand}.example%2F{path}")


def product_cell(rng, brand, i):
    return f"""<td class="stack" width="33%" valign="top" style="padding:8px 6px;font-family:Helvetica,Arial,sans-serif;font-size:14px;line-height:20px;color:#333333;">
<a href="{link(rng, brand, f'p/{i}')}" target="_blank" style="text-decoration:none;color:#333333;"><img src="https://images.{brand}-cdn.example/products/{rng.getrandbits(48):x}.jpg" width="180" height="180" alt="{words(rng, 3)}" border="0" style="display:block;width:100%;max-width:180px;height:auto;"></a>
<p style="margin:8px 0 4px 0;font-weight:bold;">{words(rng, 4).title()}</p>
<p style="margin:0 0 8px 0;color:#e4002b;">&euro;{rng.randint(5, 300)},{rng.randint(0, 99):02d} <span style="text-decoration:line-through;color:#999999;">&euro;{rng.randint(300, 500)}</span></p>
<table role="presentation" cellpadding="0" cellspacing="0" border="0" class="btn"><tr><td align="center" bgcolor="#e4002b" style="border-radius:4px;"><a href="{link(rng, brand, f'cart/{i}')}" style="color:#ffffff;text-decoration:none;padding:10px 18px;display:inline-block;">Shop&nbsp;now &rsaquo;</a></td></tr></table>
</td>"""


def article(rng, brand, i):
    paragraphs = "\n".join(
        f'<p style="margin:0 0 12px 0;font-family:Georgia,serif;font-size:16px;line-height:24px;color:#222222;">{words(rng, rng.randint(30, 70))} &mdash; {words(rng, 12)}.</p>'
        for _ in range(rng.randint(2, 4)))
    return f"""<tr><td class="pad" style="padding:20px 30px;border-bottom:1px solid #eeeeee;">
<h2 style="margin:0 0 10px 0;font-family:Helvetica,Arial,sans-serif;font-size:22px;line-height:28px;color:#111111;"><a href="{link(rng, brand, f'story/{i}')}" style="color:#111111;text-decoration:none;">{words(rng, 8).capitalize()}</a></h2>
<!--[if mso]><table role="presentation" width="100%"><tr><td><![endif]-->
{paragraphs}
<!--[if mso]></td></tr></table><![endif]-->
<p style="margin:0;font-family:Helvetica,Arial,sans-serif;font-size:13px;"><a href="{link(rng, brand, f'story/{i}#more')}" style="color:#1a73e8;">Read more</a> &middot; <a href="mailto:tips@{brand}.example?subject=Story%20{i}" style="color:#1a73e8;">Send us a tip</a></p>
</td></tr>"""


def newsletter(seed, brand, rows, articles):
    rng = random.Random(seed)
    out = [f"""<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office">
<head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"><meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>{brand.title()} weekly</title>
<!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:AllowPNG/><o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml><![endif]-->
<style type="text/css">{HEAD_CSS}</style></head>
<body style="margin:0;padding:0;background-color:#f4f4f4;" bgcolor="#f4f4f4">
<div style="display:none;max-height:0;overflow:hidden;mso-hide:all;">{words(rng, 20)}&zwnj;&nbsp;&zwnj;&nbsp;</div>
<center><table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" bgcolor="#f4f4f4"><tr><td align="center">
<table role="presentation" class="container" width="600" cellpadding="0" cellspacing="0" border="0" style="width:600px;max-width:600px;background:#ffffff;">
<tr><td align="center" style="padding:20px;"><a href="{link(rng, brand, '')}"><img src="https://images.{brand}-cdn.example/logo.png" width="160" height="48" alt="{brand.title()}" style="display:block;border:0;"></a></td></tr>
<tr><td class="hero"><a href="{link(rng, brand, 'hero')}"><img src="https://images.{brand}-cdn.example/hero-{seed}.jpg" width="600" height="300" alt="{words(rng, 5)}" style="display:block;width:100%;height:auto;"></a></td></tr>"""]
    for r in range(rows):
        cells = "\n".join(product_cell(rng, brand, r * 3 + c) for c in range(3))
        out.append(f"""<tr><td style="padding:10px 14px;"><table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0"><tr>
{cells}
</tr></table></td></tr>""")
    for a in range(articles):
        out.append(article(rng, brand, a))
    out.append(f"""<tr><td style="padding:24px 30px;background:#222222;color:#bbbbbb;font-family:Helvetica,Arial,sans-serif;font-size:12px;line-height:18px;" align="center">
<p style="margin:0 0 8px 0;">You receive this e-mail because you subscribed at {brand}.example. &copy; 2026 {brand.title()} Ltd &reg;</p>
<p style="margin:0;"><a href="{link(rng, brand, 'unsubscribe')}" style="color:#bbbbbb;">Unsubscribe</a> | <a href="{link(rng, brand, 'preferences')}" style="color:#bbbbbb;">Preferences</a> | <a href="{link(rng, brand, 'browser')}" style="color:#bbbbbb;">View in browser</a></p>
</td></tr></table></td></tr></table></center>
<img src="https://u{rng.randint(1000, 9999)}.ct.sendgrid.net/wf/open?upn={rng.getrandbits(128):x}" alt="" width="1" height="1" border="0" style="height:1px !important;width:1px !important;border-width:0 !important;margin:0 !important;padding:0 !important;">
<img src="https://{brand}.example/track/open.gif?id={rng.getrandbits(64):x}" width="1" height="1">
</body></html>
""")
    return "\n".join(out)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path.cwd()
    fixtures = {
        "retail-weekly.html": newsletter(1, "shopmart", rows=120, articles=10),
        "news-digest.html": newsletter(2, "dailyherald", rows=15, articles=140),
        "product-update.html": newsletter(3, "appworks", rows=30, articles=25),
    }
    for name, html in fixtures.items():
        (target / name).write_text(html, encoding="utf-8")


if __name__ == "__main__":
    main()
