<?php
// The demo target's front page: what the demo plan has published so far.
// It reads the database the reference script qx_publish.php writes (beside
// this folder unless QX_TARGET_DB names another) and shows every stored
// value escaped, since posted content is untrusted.

declare(strict_types=1);

function demo_database(): string
{
    $configured = (string) getenv('QX_TARGET_DB');
    if ($configured !== '') {
        return $configured;
    }
    $root = realpath((string) ($_SERVER['DOCUMENT_ROOT'] ?? '')) ?: __DIR__;
    return dirname($root) . '/qx_target.sqlite';
}

function h(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

header('Content-Type: text/html; charset=UTF-8');
$rows = [];
$path = demo_database();
if (is_file($path)) {
    try {
        $db = new PDO('sqlite:' . $path, null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
        $rows = $db->query('SELECT id, title, content, source, created FROM articles ORDER BY id')->fetchAll();
    } catch (Throwable $e) {
        $rows = [];
    }
}
?>
<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Quorvix3 示例目标站</title></head>
<body>
<h1>Quorvix3 示例目标站</h1>
<p>演示方案发布到这里的文章（共 <?= count($rows) ?> 篇）。</p>
<?php foreach ($rows as $row): ?>
<article>
<h2><?= h((string) $row['id']) ?>. <?= h((string) $row['title']) ?></h2>
<p><small><?= h((string) $row['created']) ?> · 来源 <?= h((string) $row['source']) ?></small></p>
<pre style="white-space: pre-wrap"><?= h((string) $row['content']) ?></pre>
</article>
<?php endforeach; ?>
</body></html>
