<?php
// Quorvix3 publishing interface: a reference script for a target site.
//
// Quorvix3 posts forms to this script:
//   ?action=check  title=...                    answers "[yes]" or "[no]"
//   ?action=post   title, content, ...          answers "[reply]tid=N[/reply]"
//   ?action=reply  tid, replyno, content, ...   answers "[ok]"
// Articles and replies go into the script's own SQLite file.
//
// Posts and replies must carry the shared secret as the form field "qxkey"
// in the POST body; a key in the address is never read, because addresses
// end up in access logs. The check needs no key: it only tells whether a
// title exists. The secret comes from the environment (QX_TARGET_SECRET) or
// from config.php beside this file. Until a real secret of at least 24
// characters is set (the placeholder of config.php.example does not count)
// every request is answered "not configured".
//
// The database lives outside the web root: by default in the folder above
// the document root, and a database path inside the document root is
// refused, since most servers would hand the file out as a download.
//
// Collected content is untrusted HTML from other sites: pages that show it
// must pass it through an HTML sanitiser or escape it.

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
        $config['database'] = dirname(qx_document_root()) . '/qx_target.sqlite';
    }
    if ($config['charset'] === '') {
        $config['charset'] = 'UTF-8';
    }
    return $config;
}

const QX_PLACEHOLDER_SECRET = 'change-me-to-a-long-random-text';
const QX_MIN_SECRET_LENGTH = 24;

// The folder the web server serves; the script's own folder is served in
// any case, so it stands in when the server does not say.
function qx_document_root(): string
{
    $root = (string) ($_SERVER['DOCUMENT_ROOT'] ?? '');
    $real = $root === '' ? false : realpath($root);
    return $real === false ? __DIR__ : $real;
}

// Why the script cannot work yet, or '' when it can.
function qx_configuration_fault(array $config): string
{
    $secret = $config['secret'];
    if ($secret === '' || hash_equals(QX_PLACEHOLDER_SECRET, $secret)
        || strlen($secret) < QX_MIN_SECRET_LENGTH) {
        return 'not configured';
    }
    $folder = realpath(dirname($config['database']));
    $root = qx_document_root();
    if ($folder !== false && ($folder === $root || strpos($folder . '/', $root . '/') === 0)) {
        return 'not configured';
    }
    return '';
}

function qx_answer(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=UTF-8');
    echo $text;
}

// A field of the form, read in the site's charset and returned as UTF-8.
// With $postOnly the address's query is not consulted.
function qx_field(string $name, string $charset, bool $postOnly = false): string
{
    $value = $postOnly ? ($_POST[$name] ?? '') : ($_POST[$name] ?? $_GET[$name] ?? '');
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
    $fault = qx_configuration_fault($config);
    if ($fault !== '') {
        qx_answer(500, $fault);
        return;
    }
    $action = strtolower(qx_field('action', $charset));
    if ($action !== 'check') {
        $key = qx_field('qxkey', $charset, true);
        if (!hash_equals($config['secret'], $key)) {
            qx_answer(403, 'refused: wrong or missing qxkey');
            return;
        }
    }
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
