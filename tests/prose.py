"""German prose with umlauts, made up from a fixed word list and a fixed seed, so that every run
of the tests and the bench sees the same text."""
import random

WORDS = ("über Straße schön Grüße Mädchen Bäume größer fröhlich Äpfel Öfen Übung müssen können "
         "Tür Brücke Hütte Glück Käse Löwe süß weiß heißen der die das und ist nicht ein eine zu "
         "mit auf für von dem den im sich auch Haus Zeit Jahr Weg Stadt Fluss Wald Morgen Abend "
         "Nachbarin erzählte gestern lange Geschichte Bahnhof Regen Sonne wieder immer").split()


def german_prose(size):
    """About size bytes of UTF-8 text in lines ending with CR LF."""
    rng = random.Random(1009)
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 14))).capitalize() + "."
        lines.append(line)
        total += len(line.encode("utf-8")) + 2
    return "\r\n".join(lines) + "\r\n"
