<?php
// Quorvix3 publishing interface: a reference script for a target site.
//
// Quorvix3 posts forms to this script:
//   ?action=check  title=...                    answers "[yes]" or "[no]"
//   ?action=post   title, content, ...          answers "[reply]tid=N[/reply]"
//   ?action=reply  tid, replyno, content, ...   answers "[ok]"
// Articles and replies go into the script's own SQLite file.
//
// Every request must carry the shared secret as the form field "qxkey"; a
// request without it, or with another value, is refused. The secret comes
// from the environment (QX_TARGET_SECRET) or from config.php beside this
// file; when neither sets one, every request is refused.

declare(strict_types=1);

function qx_config(): array
{
    $config = [
        'secret' => (string) getenv('QX_TARGET_SECRET'),
        'database' => (string) getenv('QX_TARGET_DB'),
        'charset' => (string) getenv('QX_TARGET_CHARSET'),
    ];
    $file = __DIR__ . '/config.php';
    if (is_file($file)) {
        $local = include $file;
        if (is_array($local)) {
            foreach ($local as $key => $value) {
                if (array_key_exists($key, $config) && $config[$key] === '') {
                    $config[$key] = (string) $value;
                }
            }
        }
    }
    if ($config['database'] === '') {
        $config['database'] = __DIR__ . '/qx_target.sqlite';
    }
    if ($config['charset'] === '') {
        $config['charset'] = 'UTF-8';
    }
    return $config;
}

function qx_answer(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=UTF-8');
    echo $text;
}

// A field of the form, read in the site's charset and returned as UTF-8.
function qx_field(string $name, string $charset): string
{
    $value = $_POST[$name] ?? $_GET[$name] ?? '';
    if (!is_string($value)) {
        return '';
    }
    if (strcasecmp($charset, 'UTF-8') !== 0) {
        $converted = @iconv($charset, 'UTF-8//IGNORE', $value);
        $value = $converted === false ? '' : $converted;
    }
    return $value;
}

function qx_open(string $path): PDO
{
    $db = new PDO('sqlite:' . $path, null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    $db->exec('PRAGMA busy_timeout = 5000');
    $db->exec('CREATE TABLE IF NOT EXISTS articles (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        title TEXT NOT NULL,
        content TEXT NOT NULL,
        source TEXT NOT NULL DEFAULT \'\',
        author TEXT NOT NULL DEFAULT \'\',
        created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)');
    $db->exec('CREATE INDEX IF NOT EXISTS articles_title ON articles (title)');
    $db->exec('CREATE TABLE IF NOT EXISTS replies (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        article_id INTEGER NOT NULL REFERENCES articles (id),
        replyno INTEGER NOT NULL,
        content TEXT NOT NULL,
        author TEXT NOT NULL DEFAULT \'\',
        created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)');
    return $db;
}

function qx_main(): void
{
    $config = qx_config();
    $charset = $config['charset'];
    $key = qx_field('qxkey', $charset);
    if ($config['secret'] === '' || !hash_equals($config['secret'], $key)) {
        qx_answer(403, 'refused: wrong or missing qxkey');
        return;
    }
    $action = strtolower(qx_field('action', $charset));
    try {
        $db = qx_open($config['database']);
        if ($action === 'check') {
            $title = trim(qx_field('title', $charset));
            if ($title === '') {
                qx_answer(400, 'error: empty title');
                return;
            }
            $q = $db->prepare('SELECT COUNT(*) FROM articles WHERE title = :title');
            $q->execute([':title' => $title]);
            qx_answer(200, ((int) $q->fetchColumn()) > 0 ? '[yes]' : '[no]');
        } elseif ($action === 'post') {
            $title = trim(qx_field('title', $charset));
            $content = qx_field('content', $charset);
            if ($title === '' || trim($content) === '') {
                qx_answer(400, 'error: title and content are required');
                return;
            }
            $q = $db->prepare('INSERT INTO articles (title, content, source, author)
                VALUES (:title, :content, :source, :author)');
            $q->execute([
                ':title' => $title,
                ':content' => $content,
                ':source' => qx_field('source', $charset),
                ':author' => qx_field('user', $charset),
            ]);
            qx_answer(200, '[reply]tid=' . $db->lastInsertId() . '[/reply]');
        } elseif ($action === 'reply') {
            $tid = qx_field('tid', $charset);
            $replyno = qx_field('replyno', $charset);
            $content = qx_field('content', $charset);
            if (!ctype_digit($tid) || !ctype_digit($replyno) || trim($content) === '') {
                qx_answer(400, 'error: tid, replyno and content are required');
                return;
            }
            $q = $db->prepare('SELECT COUNT(*) FROM articles WHERE id = :id');
            $q->execute([':id' => (int) $tid]);
            if ((int) $q->fetchColumn() === 0) {
                qx_answer(404, 'error: no such article');
                return;
            }
            $q = $db->prepare('INSERT INTO replies (article_id, replyno, content, author)
                VALUES (:id, :replyno, :content, :author)');
            $q->execute([
                ':id' => (int) $tid,
                ':replyno' => (int) $replyno,
                ':content' => $content,
                ':author' => qx_field('user', $charset),
            ]);
            qx_answer(200, '[ok]');
        } else {
            qx_answer(400, 'error: unknown action');
        }
    } catch (Throwable $e) {
        // Never echo the exception: it may hold paths or SQL.
        error_log('qx_publish: ' . $e->getMessage());
        qx_answer(500, 'error: storage failed');
    }
}

qx_main();
